// Child process plumbing for the server binary tests.
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

ServerProcess::ServerProcess(const std::filesystem::path& directory,
                             std::vector<std::string> environment, bool closedInput) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> variables;
    // The inherited environment without our own switches, then the test's.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).substr(0, 8) != "ZUBLARK_") variables.emplace_back(*entry);
    }
    for (auto& entry : environment) variables.push_back(std::move(entry));
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        if (closedInput) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
        } else {
            ::dup2(in[0], STDIN_FILENO);
        }
        ::dup2(out[1], STDOUT_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        char* argv[] = {const_cast<char*>(ZUBLARK_SERVER_PATH), nullptr};
        ::execve(ZUBLARK_SERVER_PATH, argv, envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    outputFd_ = out[0];
    if (closedInput) CloseInput();
}

ServerProcess::~ServerProcess() {
    if (!exitCode_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (outputFd_ >= 0) ::close(outputFd_);
}

void ServerProcess::Send(const std::string& text) {
    const ssize_t written = ::write(input_, text.data(), text.size());
    (void)written;
}

void ServerProcess::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ServerProcess::Signal(int signal) { ::kill(pid_, signal); }

bool ServerProcess::ReadSome(Clock::time_point deadline) {
    if (outputFd_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd request{outputFd_, POLLIN, 0};
    if (::poll(&request, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(outputFd_, buffer, sizeof buffer);
    if (count <= 0) {
        ::close(outputFd_);
        outputFd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool ServerProcess::WaitForOutput(const std::string& text, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (!ReadSome(deadline)) return output_.find(text) != std::string::npos;
    }
    return true;
}

bool ServerProcess::IsRunning() {
    if (exitCode_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> ServerProcess::WaitForExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    // Keep draining the output so the server never blocks on a full pipe.
    while (IsRunning() && Clock::now() < deadline) {
        if (!ReadSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)))) {
            if (outputFd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (IsRunning()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exitCode_ = -1;
        return std::nullopt;
    }
    while (ReadSome(Clock::now() + std::chrono::milliseconds(200))) {
    }
    return exitCode_;
}
