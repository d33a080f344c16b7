// Runs the real zublark-server in a temporary server directory and talks to its line console:
// lines go to its stdin one by one, and what it logged is read back from server.log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "log_text.h"
#include "temp_directory.h"

// A fresh directory with cfg/, gamemodes/ and filterscripts/, removed again at the end.
class ServerDirectory {
public:
    ServerDirectory();

    const std::filesystem::path& Path() const { return directory_.Path(); }
    void Write(const std::string& relativePath, const std::string& content) const {
        directory_.Write(relativePath, content);
    }
    void Remove(const std::string& relativePath) const { directory_.Remove(relativePath); }
    // A UDP port that was free a moment ago, already written to cfg/server.cfg with the gamemode.
    unsigned short Port() const { return port_; }
    // Rewrites cfg/server.cfg: the port, then `host_gamemode` (unless empty), then the extra lines.
    void WriteConfig(const std::string& gamemode, const std::string& extra = "") const;

private:
    TempDirectory directory_{"zublark-scripts"};
    unsigned short port_;
};

class ServerProcess {
public:
    using Clock = ChildProcess::Clock;
    static constexpr std::chrono::seconds kDeadline{60};  // generous for a loaded 2-core machine

    // The server is killed if it still runs at the end.
    explicit ServerProcess(const ServerDirectory& directory, bool allowNoGamemode = false);

    // Waits until start-up has ended: "Started" logged (true), or the process has exited (false).
    bool WaitStarted();
    void Send(const std::string& line) { process_.SendLine(line); }
    // Sends the lines, then waits until the server has run all of them (an echoed marker).
    bool Run(const std::vector<std::string>& lines);
    // Waits until `line` is logged at least `count` times.
    bool WaitForLine(const std::string& line, int count = 1);
    // Sends "exit" and waits for the process; returns its exit code (-1 when it had to be killed).
    int Stop();
    // Waits for the process to end by itself.
    int WaitExit();

    // server.log so far, one entry per physical line, time stamps removed.
    std::vector<std::string> Log() const;
    // Lines logged since the last Mark().
    std::vector<std::string> LogSinceMark() const;
    void Mark();
    std::string Output() const;  // stdout and stderr
    pid_t Pid() const { return process_.Pid(); }
    bool Running() { return process_.Running(); }

private:
    const ServerDirectory& directory_;
    ChildProcess process_;
    std::size_t mark_ = 0;
    int markerCount_ = 0;
};

// A zublark-bot process: `count` players named `name` on the server's port, performing the action
// lines sent to it and printing every call they receive as one JSON object per line.
class BotProcess {
public:
    BotProcess(const ServerDirectory& directory, const std::string& name, int count = 1);
    ~BotProcess();  // quits, or kills the bot if it does not end

    void Send(const std::string& action) { process_->SendLine(action); }
    // Waits until at least `count` output lines contain every one of `parts`.
    bool WaitFor(const std::vector<std::string>& parts, int count = 1);
    int Count(const std::vector<std::string>& parts) const;
    // Sends "quit" and waits for the bot to leave; true when it ended by itself.
    bool Quit();
    std::string Output() const;

private:
    std::filesystem::path outputPath_;
    std::unique_ptr<ChildProcess> process_;
};

// The log joined with line breaks, for failure messages.
std::string Joined(const std::vector<std::string>& log);
