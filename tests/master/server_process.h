// Runs the real zublark-server in a temporary directory with a line console
// on a pipe, for the master server integration tests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "free_port.h"
#include "log_text.h"
#include "temp_directory.h"

class ServerProcess {
public:
    // `serverCfg` becomes cfg/server.cfg; `environment` is added to the
    // server's (ZUBLARK_ALLOW_NO_GAMEMODE=1 is always set).
    explicit ServerProcess(const std::string& serverCfg,
                           const std::map<std::string, std::string>& environment = {});

    void SendLine(std::string_view line) { process_->SendLine(line); }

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
    TempDirectory directory_{"zublark-master"};
    std::unique_ptr<ChildProcess> process_;
    int syncCount_ = 0;
};
