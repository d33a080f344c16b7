// A program run as a child process in a directory of its own: standard input on a
// pipe, output to a file or a pipe, chosen environment; every wait is bounded and
// a child still running at the end is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ChildOptions {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path directory;  // working directory; empty keeps ours
    // Variables to set; an empty optional removes the variable.
    std::map<std::string, std::optional<std::string>> environment;
    // Drops every inherited ZUBLARK_* variable before `environment` applies.
    bool dropZublarkEnvironment = false;
    // Standard input from /dev/null instead of a pipe.
    bool closedInput = false;
    // Where standard output goes: this file, or (when empty) a pipe read by WaitForOutput.
    std::filesystem::path outputFile;
    // Standard error joins standard output in `outputFile`; otherwise it is inherited.
    bool errorToOutputFile = true;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChildProcess(const ChildOptions& options);  // throws when it cannot start
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Writes all of `text` unless the child has closed its input.
    void Send(std::string_view text);
    void SendLine(std::string_view line);
    void CloseInput();
    void Signal(int signal);
    // Not ended yet; reaps the child when it has.
    bool Running();
    // The exit code, 128 + the signal that ended it, or none while it runs.
    std::optional<int> ExitCode();
    bool EndedBySignal();
    // Waits for the end, reading piped output meanwhile; on timeout kills the child
    // and returns none.
    std::optional<int> WaitForExit(Clock::duration timeout);
    void Kill();

    // Reads piped output until it holds `text`; false at the deadline or end of output.
    bool WaitForOutput(const std::string& text, Clock::duration timeout);
    const std::string& PipedOutput() const { return output_; }

private:
    bool ReadSome(Clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int outputFd_ = -1;
    std::string output_;
    std::optional<int> status_;
};
