/*
 * Starts a program with fork and execve, wiring its standard input to a pipe or /dev/null and its
 * standard output to a file or a second pipe, under a chosen environment. The constructor builds
 * argv and envp before forking, and the parent keeps the write end of the input pipe and the read
 * end of the output pipe. Running reaps the child once and stores its wait status, which ExitCode,
 * EndedBySignal and Kill then read instead of waiting again. ReadSome is the only reader of the
 * output pipe; it feeds WaitForExit and WaitForOutput, and both are bounded by a deadline.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        // Inherited variables named in options.environment are skipped here, so the option value
        // added below wins. An entry without '=' counts as a name in full.
        if (options.dropZublarkEnvironment && name.substr(0, 8) == "ZUBLARK_") continue;
        if (options.environment.count(std::string(name)) != 0) continue;
        variables.emplace_back(variable);
    }
    for (const auto& [name, value] : options.environment) {
        // An empty optional adds nothing, so that variable ends up removed.
        if (value) variables.push_back(name + "=" + *value);
    }
    return variables;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    // With SIGPIPE ignored, writing to a child that closed its input makes write fail in Send
    // instead of ending this process.
    signal(SIGPIPE, SIG_IGN);  // a child that died early must not kill the test
    int in[2];
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the program. The copies dup2 places on 0 and 1 do not
    // carry that flag, so only those survive execve.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.outputFile.empty() && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    // Everything the child needs is prepared before fork.
    std::vector<std::string> variables = ChildEnvironment(options);
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments{options.program.string()};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // After fork the child calls only open, dup2, chdir, execve and _exit, so nothing is allocated
    // there.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int input = options.closedInput ? ::open("/dev/null", O_RDONLY) : in[0];
        ::dup2(input, STDIN_FILENO);
        if (options.outputFile.empty()) {
            ::dup2(out[1], STDOUT_FILENO);
        } else {
            const int output = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Exit status 127 marks a child that could not open its output file, enter its
            // directory or run the program.
            if (output < 0) ::_exit(127);
            ::dup2(output, STDOUT_FILENO);
            if (options.errorToOutputFile) ::dup2(output, STDERR_FILENO);
        }
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    input_ = in[1];
    // Closing the parent's write end lets ReadSome see end of output once every holder of the
    // child's end has closed it.
    if (out[1] >= 0) ::close(out[1]);
    outputFd_ = out[0];
    // With input from /dev/null, the pipe's write end is not needed.
    if (options.closedInput) CloseInput();
}

ChildProcess::~ChildProcess() {
    // Kill comes first, so the child is reaped before its pipes are closed.
    Kill();
    CloseInput();
    if (outputFd_ >= 0) ::close(outputFd_);
}

void ChildProcess::Send(std::string_view text) {
    for (std::size_t written = 0; input_ >= 0 && written < text.size();) {
        const ssize_t count = ::write(input_, text.data() + written, text.size() - written);
        if (count <= 0) return;  // a child that has gone shows up in the waits
        written += static_cast<std::size_t>(count);
    }
}

void ChildProcess::SendLine(std::string_view line) { Send(std::string(line) + "\n"); }

void ChildProcess::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ChildProcess::Signal(int signal) {
    if (Running()) ::kill(pid_, signal);
}

bool ChildProcess::Running() {
    // A stored status means the child was already reaped, and waiting on its pid again could reach
    // a different process.
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::ExitCode() {
    if (Running() || !status_) return std::nullopt;
    // For example, a child ended by signal 9 reports 137.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

bool ChildProcess::EndedBySignal() { return !Running() && status_ && WIFSIGNALED(*status_); }

void ChildProcess::Kill() {
    if (!Running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
}

std::optional<int> ChildProcess::WaitForExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    // Keep draining piped output so the child never blocks on a full pipe.
    while (Running() && Clock::now() < deadline) {
        // With a pipe, poll itself waits up to 50 ms. With output in a file ReadSome returns at
        // once, so the short sleep keeps the loop from spinning.
        if (!ReadSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(50))) && outputFd_ < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Running()) {
        Kill();
        return std::nullopt;
    }
    // After the child ends, the remaining output is drained until end of file or until 200 ms pass
    // without data.
    while (ReadSome(Clock::now() + std::chrono::milliseconds(200))) {
    }
    return ExitCode();
}

bool ChildProcess::ReadSome(Clock::time_point deadline) {
    if (outputFd_ < 0) return false;
    // Counts whole milliseconds left; anything under one millisecond counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd request{outputFd_, POLLIN, 0};
    if (::poll(&request, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(outputFd_, buffer, sizeof buffer);
    // Zero means end of output and a negative count an error. Either one closes the pipe, and
    // outputFd_ of -1 then tells every caller there is nothing more to read.
    if (count <= 0) {
        ::close(outputFd_);
        outputFd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    // The whole collected output is searched each time, so text split across two reads is still
    // found.
    while (output_.find(text) == std::string::npos) {
        if (!ReadSome(deadline)) return output_.find(text) != std::string::npos;
    }
    return true;
}
