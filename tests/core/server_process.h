// The real zublark-server as a child process: working directory, environment,
// a pipe for standard input and one for standard output; every wait is bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

class ServerProcess {
public:
    using Clock = ChildProcess::Clock;
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    // Extra environment entries are "NAME=value"; inherited ZUBLARK_* switches are dropped.
    ServerProcess(const std::filesystem::path& directory, const std::vector<std::string>& environment,
                  bool closedInput = false);

    void Send(const std::string& text) { process_.Send(text); }
    void CloseInput() { process_.CloseInput(); }
    void Signal(int signal) { process_.Signal(signal); }

    // Reads output until it contains `text`; false at the deadline or end of output.
    bool WaitForOutput(const std::string& text, Clock::duration timeout = kDefaultTimeout) {
        return process_.WaitForOutput(text, timeout);
    }
    // Exit code, or none when the process did not end in time (it is then killed).
    std::optional<int> WaitForExit(Clock::duration timeout = kDefaultTimeout) {
        return process_.WaitForExit(timeout);
    }
    bool IsRunning() { return process_.Running(); }

    const std::string& Output() const { return process_.PipedOutput(); }

private:
    ChildProcess process_;
};
