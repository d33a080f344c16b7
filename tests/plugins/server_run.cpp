// Process handling for the plugin integration tests.
#include "server_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Generous: a loaded 2-core machine runs ten ticks a second at best.
constexpr auto kRunDeadline = std::chrono::seconds(60);

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> LogLines(const std::string& text) {
    static const std::regex stamp(R"(^[\[<]\d\d\.\d\d \d\d:\d\d:\d\d[\]>])");
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
    }
    return lines;
}

}  // namespace

ServerDirectory::ServerDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zublark-plugins-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directories(path_ / "plugins");
    // Port 0: the system picks a free one, so parallel runs never collide.
    WriteFile("cfg/server.cfg", "sv_port 0\n");
}

ServerDirectory::~ServerDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ServerDirectory::AddPlugin(const std::string& library, const std::string& fileName) const {
    std::filesystem::copy_file(library, path_ / "plugins" / fileName,
                               std::filesystem::copy_options::overwrite_existing);
}

void ServerDirectory::WriteFile(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path file = path_ / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

bool ServerDirectory::Exists(const std::string& relativePath) const {
    return std::filesystem::exists(path_ / relativePath);
}

ServerRunResult ServerDirectory::Run(const std::vector<std::string>& lines,
                                     bool gamemodeRequired) const {
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error("pipe failed");
    const std::string outputPath = (path_ / "stdout.txt").string();

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || chdir(path_.c_str()) != 0) _exit(127);
        dup2(input[0], STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        close(input[0]);
        close(input[1]);
        close(output);
        if (gamemodeRequired) {
            unsetenv("ZUBLARK_ALLOW_NO_GAMEMODE");
        } else {
            setenv("ZUBLARK_ALLOW_NO_GAMEMODE", "1", 1);
        }
        execl(ZUBLARK_SERVER_PATH, ZUBLARK_SERVER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);

    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    script += "exit\n";
    signal(SIGPIPE, SIG_IGN);  // a server that died early must not kill the test
    for (std::size_t written = 0; written < script.size();) {
        const ssize_t count = write(input[1], script.data() + written, script.size() - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }

    ServerRunResult result;
    const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(input[1]);  // stdin stays open until the end: "exit" ends the server, not EOF

    result.log = LogLines(ReadFile(path_ / "server.log"));
    result.output = ReadFile(outputPath);
    return result;
}

int FindLine(const std::vector<std::string>& log, const std::string& line, int from) {
    for (int index = from; index < static_cast<int>(log.size()); ++index) {
        if (log[static_cast<std::size_t>(index)] == line) return index;
    }
    return -1;
}

int CountLines(const std::vector<std::string>& log, const std::string& line) {
    int count = 0;
    for (const std::string& entry : log) count += entry == line ? 1 : 0;
    return count;
}

std::string MissingInOrder(const std::vector<std::string>& log,
                           const std::vector<std::string>& lines) {
    int from = 0;
    for (const std::string& line : lines) {
        const int found = FindLine(log, line, from);
        if (found < 0) return line;
        from = found + 1;
    }
    return {};
}

std::string ServerDirectory::RunSteps(const std::vector<Step>& steps) const {
    std::vector<std::string> lines;
    for (const Step& step : steps) lines.push_back(step.line);
    const ServerRunResult run = Run(lines);
    if (run.exitCode != 0) return "exit code " + std::to_string(run.exitCode) + "\n" + run.output;
    int from = 0;
    for (const Step& step : steps) {
        for (const std::string& expected : step.expected) {
            const int found = FindLine(run.log, expected, from);
            if (found < 0) {
                return "after \"" + step.line + "\": missing \"" + expected + "\"\n" + run.output;
            }
            from = found + 1;
        }
    }
    return {};
}
