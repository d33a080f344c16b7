#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef ZUBLARK_SERVER_BINARY
#error "ZUBLARK_SERVER_BINARY must name the zublark-server executable"
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path MakeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zublark-net-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace

uint16_t FreeUdpPort() {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) close(probe);
    return port;
}

ServerProcess::ServerProcess(const std::string& cfgLines, const std::map<std::string, std::string>& files,
                             bool allowNoGamemode)
    : directory_(MakeTemporaryDirectory()), port_(FreeUdpPort()), allowNoGamemode_(allowNoGamemode) {
    std::filesystem::create_directories(directory_ / "cfg");
    std::ofstream(directory_ / "cfg" / "server.cfg") << "sv_port " << port_ << "\n" << cfgLines << "\n";
    for (const auto& [path, contents] : files) {
        std::filesystem::create_directories((directory_ / path).parent_path());
        std::ofstream(directory_ / path) << contents;
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

bool ServerProcess::Start(std::chrono::milliseconds timeout) {
    int pipeEnds[2];
    if (directory_.empty() || port_ == 0 || pipe(pipeEnds) != 0) return false;
    const std::string output = (directory_ / "stdout.txt").string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeEnds[0], STDIN_FILENO);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(directory_.c_str()) != 0) _exit(127);
        if (allowNoGamemode_) setenv("ZUBLARK_ALLOW_NO_GAMEMODE", "1", 1);
        execl(ZUBLARK_SERVER_BINARY, ZUBLARK_SERVER_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[0]);
    input_ = pipeEnds[1];
    return pid_ > 0 && WaitForLog("Started", timeout);
}

void ServerProcess::Type(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) [[maybe_unused]] auto written = write(input_, text.data(), text.size());
}

std::optional<int> ServerProcess::Quit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    Type("quit");
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;  // the destructor kills it
}

std::string ServerProcess::Log() const {
    std::ifstream file(directory_ / "server.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int ServerProcess::CountInLog(const std::string& text) const {
    const std::string log = Log();
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout, int count) const {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (CountInLog(text) >= count) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
