// Runs the real zublark-server in a temporary directory with a line console
// on a pipe, for the master server integration tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class ServerProcess {
public:
    // `serverCfg` becomes cfg/server.cfg; `environment` is added to the
    // server's (ZUBLARK_ALLOW_NO_GAMEMODE=1 is always set).
    explicit ServerProcess(const std::string& serverCfg,
                           const std::map<std::string, std::string>& environment = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void SendLine(std::string_view line);

    // server.log lines with their time stamps removed.
    std::vector<std::string> LogLines() const;
    // Everything the server wrote to its standard output and error.
    std::string Output() const;
    // Waits (bounded) until a log line equals `line`; false at the deadline
    // or when the server has ended.
    bool WaitForLogLine(std::string_view line, std::chrono::milliseconds timeout) const;
    // Runs a console line and waits until its echo marker is logged: every
    // line sent before it has been executed, and at least one tick has passed.
    bool Sync(std::chrono::milliseconds timeout);

    // "quit", then waits; the exit code, or -1 when it had to be killed.
    int Quit(std::chrono::milliseconds timeout);

private:
    bool Exited() const;

    std::filesystem::path directory_;
    pid_t pid_ = -1;
    int input_ = -1;
    mutable int exitStatus_ = -1;
    mutable bool reaped_ = false;
    int syncCount_ = 0;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();

// Index of the first line equal to `line`, or -1.
int IndexOf(const std::vector<std::string>& lines, std::string_view line);
int CountOf(const std::vector<std::string>& lines, std::string_view line);
