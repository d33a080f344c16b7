// The real zublark-server as a child process: working directory, environment,
// a pipe for standard input and one for standard output; every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ServerProcess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    // Extra environment entries are "NAME=value".
    ServerProcess(const std::filesystem::path& directory, std::vector<std::string> environment,
                  bool closedInput = false);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void Send(const std::string& text);
    void CloseInput();
    void Signal(int signal);

    // Reads output until it contains `text`; false at the deadline or end of output.
    bool WaitForOutput(const std::string& text, Clock::duration timeout = kDefaultTimeout);
    // Exit code, or none when the process did not end in time (it is then killed).
    std::optional<int> WaitForExit(Clock::duration timeout = kDefaultTimeout);
    // Still running right now.
    bool IsRunning();

    const std::string& Output() const { return output_; }

private:
    bool ReadSome(Clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int outputFd_ = -1;
    std::string output_;
    std::optional<int> exitCode_;
};
