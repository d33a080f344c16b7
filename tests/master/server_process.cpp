// Process handling for the master server integration tests.
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef ZUBLARK_SERVER_PATH
#error "ZUBLARK_SERVER_PATH must name the zublark-server executable"
#endif

namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

ServerProcess::ServerProcess(const std::string& serverCfg, const std::map<std::string, std::string>& environment)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zublark-master-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    std::filesystem::create_directories(directory_ / "cfg");
    std::ofstream(directory_ / "cfg" / "server.cfg", std::ios::binary) << serverCfg;

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string outputPath = (directory_ / "output.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeEnds[0], STDIN_FILENO);
        const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::close(output);
        if (::chdir(directory_.c_str()) != 0)
            ::_exit(126);
        ::setenv("ZUBLARK_ALLOW_NO_GAMEMODE", "1", 1);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(ZUBLARK_SERVER_PATH, ZUBLARK_SERVER_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    input_ = pipeEnds[1];
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
}

ServerProcess::~ServerProcess()
{
    if (!Exited()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (input_ >= 0)
        ::close(input_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void ServerProcess::SendLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    const ssize_t written = ::write(input_, text.data(), text.size());
    (void)written;  // a server that has gone shows up in the waits
}

std::vector<std::string> ServerProcess::LogLines() const
{
    static const std::regex stamp(R"(^[\[<]\d\d\.\d\d \d\d:\d\d:\d\d[\]>] ?)");
    std::vector<std::string> lines;
    std::istringstream stream(ReadFile(directory_ / "server.log"));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
    return lines;
}

std::string ServerProcess::Output() const
{
    return ReadFile(directory_ / "output.txt");
}

bool ServerProcess::WaitForLogLine(std::string_view line, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (IndexOf(LogLines(), line) >= 0)
            return true;
        if (Exited())
            return IndexOf(LogLines(), line) >= 0;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool ServerProcess::Sync(std::chrono::milliseconds timeout)
{
    const std::string marker = "sync-" + std::to_string(++syncCount_);
    SendLine("echo " + marker);
    return WaitForLogLine(marker, timeout);
}

int ServerProcess::Quit(std::chrono::milliseconds timeout)
{
    SendLine("quit");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Exited())
            return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool ServerProcess::Exited() const
{
    if (reaped_)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exitStatus_ = status;
    }
    return reaped_;
}

std::uint16_t FreeUdpPort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

int IndexOf(const std::vector<std::string>& lines, std::string_view line)
{
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

int CountOf(const std::vector<std::string>& lines, std::string_view line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
