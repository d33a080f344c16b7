// Runs the real zublark-server in a temporary server directory and talks to its line console:
// lines go to its stdin one by one, and what it logged is read back from server.log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A fresh directory with cfg/, gamemodes/ and filterscripts/, removed again at the end.
class ServerDirectory {
public:
    ServerDirectory();
    ~ServerDirectory();
    ServerDirectory(const ServerDirectory&) = delete;
    ServerDirectory& operator=(const ServerDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    void Write(const std::string& relativePath, const std::string& content) const;
    void Remove(const std::string& relativePath) const;
    // A UDP port that was free a moment ago, already written to cfg/server.cfg with the gamemode.
    unsigned short Port() const { return port_; }
    // Rewrites cfg/server.cfg: the port, then `host_gamemode` (unless empty), then the extra lines.
    void WriteConfig(const std::string& gamemode, const std::string& extra = "") const;

private:
    std::filesystem::path path_;
    unsigned short port_;
};

class ServerProcess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDeadline{60};  // generous for a loaded 2-core machine

    explicit ServerProcess(const ServerDirectory& directory, bool allowNoGamemode = false);
    ~ServerProcess();  // kills the server if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until start-up has ended: "Started" logged (true), or the process has exited (false).
    bool WaitStarted();
    void Send(const std::string& line);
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
    pid_t Pid() const { return pid_; }
    bool Running();

private:
    const ServerDirectory& directory_;
    pid_t pid_ = -1;
    int input_ = -1;
    int exitCode_ = -1;
    bool exited_ = false;
    std::size_t mark_ = 0;
    int markerCount_ = 0;
};

// A zublark-bot process: `count` players named `name` on the server's port, performing the action
// lines sent to it and printing every call they receive as one JSON object per line.
class BotProcess {
public:
    BotProcess(const ServerDirectory& directory, const std::string& name, int count = 1);
    ~BotProcess();  // quits, or kills the bot if it does not end
    BotProcess(const BotProcess&) = delete;
    BotProcess& operator=(const BotProcess&) = delete;

    void Send(const std::string& action);
    // Waits until at least `count` output lines contain every one of `parts`.
    bool WaitFor(const std::vector<std::string>& parts, int count = 1);
    int Count(const std::vector<std::string>& parts) const;
    // Sends "quit" and waits for the bot to leave; true when it ended by itself.
    bool Quit();
    std::string Output() const;

private:
    std::filesystem::path outputPath_;
    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false;
};

// Index of the first entry equal to `line` at or after `from`, or -1.
int FindLine(const std::vector<std::string>& log, const std::string& line, int from = 0);
int CountLines(const std::vector<std::string>& log, const std::string& line);
// Empty when the lines occur in this order (other lines may come between); else the first missing.
std::string MissingInOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines);
// The log joined with line breaks, for failure messages.
std::string Joined(const std::vector<std::string>& log);
