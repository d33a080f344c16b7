// Process handling for the script host's integration tests.
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef ZUBLARK_SERVER_PATH
#error "ZUBLARK_SERVER_PATH must name the zublark-server executable"
#endif

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

unsigned short FreeUdpPort() {
    const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free UDP port");
    close(socketFd);
    return ntohs(address.sin_port);
}

}  // namespace

ServerDirectory::ServerDirectory() : port_(FreeUdpPort()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zublark-scripts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directories(path_ / "gamemodes");
    std::filesystem::create_directories(path_ / "filterscripts");
    WriteConfig("");
}

ServerDirectory::~ServerDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ServerDirectory::Write(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path file = path_ / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

void ServerDirectory::Remove(const std::string& relativePath) const {
    std::error_code ignored;
    std::filesystem::remove_all(path_ / relativePath, ignored);
}

void ServerDirectory::WriteConfig(const std::string& gamemode, const std::string& extra) const {
    std::string config = "sv_port " + std::to_string(port_) + "\n";
    if (!gamemode.empty()) config += "host_gamemode " + gamemode + "\n";
    Write("cfg/server.cfg", config + extra);
}

ServerProcess::ServerProcess(const ServerDirectory& directory, bool allowNoGamemode) : directory_(directory) {
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error("pipe failed");
    const std::string outputPath = (directory.Path() / "stdout.txt").string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || chdir(directory.Path().c_str()) != 0) _exit(127);
        dup2(input[0], STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        close(input[0]);
        close(input[1]);
        close(output);
        if (allowNoGamemode) setenv("ZUBLARK_ALLOW_NO_GAMEMODE", "1", 1);
        execl(ZUBLARK_SERVER_PATH, ZUBLARK_SERVER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    input_ = input[1];
    signal(SIGPIPE, SIG_IGN);  // a server that died early must not kill the test
}

ServerProcess::~ServerProcess() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (input_ >= 0) close(input_);
}

bool ServerProcess::Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

bool ServerProcess::WaitStarted() {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        if (FindLine(Log(), "Started") >= 0) return true;
        if (!Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ServerProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = write(input_, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

bool ServerProcess::Run(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Send(line);
    const std::string marker = "marker-" + std::to_string(++markerCount_) + "-done";
    Send("echo " + marker);
    return WaitForLine(marker);
}

bool ServerProcess::WaitForLine(const std::string& line, int count) {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        if (CountLines(Log(), line) >= count) return true;
        if (!Running()) return CountLines(Log(), line) >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ServerProcess::WaitExit() {
    const auto deadline = Clock::now() + kDeadline;
    while (Running()) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
            exitCode_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode_;
}

int ServerProcess::Stop() {
    if (Running()) Send("exit");
    return WaitExit();
}

std::vector<std::string> ServerProcess::Log() const {
    static const std::regex stamp(R"(^[\[<]\d\d\.\d\d \d\d:\d\d:\d\d[\]>])");
    std::vector<std::string> lines;
    std::istringstream stream(ReadFile(directory_.Path() / "server.log"));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
    return lines;
}

void ServerProcess::Mark() { mark_ = Log().size(); }

std::vector<std::string> ServerProcess::LogSinceMark() const {
    std::vector<std::string> log = Log();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, log.size())));
    return log;
}

std::string ServerProcess::Output() const { return ReadFile(directory_.Path() / "stdout.txt"); }

int FindLine(const std::vector<std::string>& log, const std::string& line, int from) {
    for (int index = std::max(from, 0); index < static_cast<int>(log.size()); ++index) {
        if (log[static_cast<std::size_t>(index)] == line) return index;
    }
    return -1;
}

int CountLines(const std::vector<std::string>& log, const std::string& line) {
    int count = 0;
    for (const std::string& entry : log) count += entry == line ? 1 : 0;
    return count;
}

std::string MissingInOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines) {
    int from = 0;
    for (const std::string& line : lines) {
        const int found = FindLine(log, line, from);
        if (found < 0) return line;
        from = found + 1;
    }
    return {};
}

std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
}

#ifdef ZUBLARK_BOT_PATH
BotProcess::BotProcess(const ServerDirectory& directory, const std::string& name, int count) {
    static int serial = 0;
    outputPath_ = directory.Path() / ("bot-" + name + "-" + std::to_string(++serial) + ".txt");
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error("pipe failed");
    const std::string server = "127.0.0.1:" + std::to_string(directory.Port());
    const std::string players = std::to_string(count);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0) _exit(127);
        dup2(input[0], STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        close(input[0]);
        close(input[1]);
        close(output);
        execl(ZUBLARK_BOT_PATH, ZUBLARK_BOT_PATH, "--server", server.c_str(), "--name", name.c_str(), "--count",
              players.c_str(), "--actions", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    input_ = input[1];
}
#else
BotProcess::BotProcess(const ServerDirectory&, const std::string&, int) {
    throw std::runtime_error("zublark-bot was not built");
}
#endif

BotProcess::~BotProcess() {
    if (!exited_ && pid_ > 0 && !Quit()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (input_ >= 0) close(input_);
}

void BotProcess::Send(const std::string& action) {
    const std::string text = action + "\n";
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = write(input_, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

int BotProcess::Count(const std::vector<std::string>& parts) const {
    std::istringstream stream(Output());
    int count = 0;
    for (std::string line; std::getline(stream, line);) {
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

bool BotProcess::WaitFor(const std::vector<std::string>& parts, int count) {
    const auto deadline = ServerProcess::Clock::now() + ServerProcess::kDeadline;
    while (ServerProcess::Clock::now() < deadline) {
        if (Count(parts) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool BotProcess::Quit() {
    if (exited_) return true;
    Send("quit");
    const auto deadline = ServerProcess::Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (ServerProcess::Clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string BotProcess::Output() const { return ReadFile(outputPath_); }
