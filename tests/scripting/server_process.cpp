// Process handling for the script host's integration tests.
#include "server_process.h"

#include <sstream>
#include <stdexcept>

#include "free_port.h"

#ifndef ZUBLARK_SERVER_PATH
#error "ZUBLARK_SERVER_PATH must name the zublark-server executable"
#endif

namespace {

unsigned short CheckedUdpPort() {
    const unsigned short port = FreeUdpPort();
    // A port of 0 is treated as no port found, so a ServerDirectory is never built without a
    // usable port.
    if (port == 0) throw std::runtime_error("no free UDP port");
    return port;
}

ChildOptions ServerOptions(const ServerDirectory& directory, bool allowNoGamemode) {
    ChildOptions options;
    options.program = ZUBLARK_SERVER_PATH;
    options.directory = directory.Path();
    options.outputFile = directory.Path() / "stdout.txt";
    // The environment variable is set only when asked for. Otherwise the server runs with the
    // environment it inherits.
    if (allowNoGamemode) options.environment["ZUBLARK_ALLOW_NO_GAMEMODE"] = "1";
    return options;
}

}  // namespace

// directory_ is declared before port_ and so is built first. WriteConfig("") writes a config that
// holds only sv_port, so a server started before any other WriteConfig already has its port.
ServerDirectory::ServerDirectory() : port_(CheckedUdpPort()) {
    std::filesystem::create_directories(Path() / "gamemodes");
    std::filesystem::create_directories(Path() / "filterscripts");
    WriteConfig("");
}

void ServerDirectory::WriteConfig(const std::string& gamemode, const std::string& extra) const {
    // For example, port 7777 and "main.nut" give "sv_port 7777\nhost_gamemode main.nut\n", and
    // `extra` follows with no line break added.
    std::string config = "sv_port " + std::to_string(port_) + "\n";
    if (!gamemode.empty()) config += "host_gamemode " + gamemode + "\n";
    Write("cfg/server.cfg", config + extra);
}

ServerProcess::ServerProcess(const ServerDirectory& directory, bool allowNoGamemode)
    : directory_(directory), process_(ServerOptions(directory, allowNoGamemode)) {}

bool ServerProcess::WaitStarted() {
    // The last argument ends the wait early once the process has exited, which makes the result
    // false instead of waiting out the deadline.
    return WaitUntil([&] { return FindLine(Log(), "Started") >= 0; }, kDeadline, [&] { return !Running(); });
}

bool ServerProcess::Run(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Send(line);
    // The counter gives each Run its own marker ("marker-1-done", then "marker-2-done", and so
    // on), so a marker echoed by an earlier Run cannot end this wait.
    const std::string marker = "marker-" + std::to_string(++markerCount_) + "-done";
    Send("echo " + marker);
    return WaitForLine(marker);
}

bool ServerProcess::WaitForLine(const std::string& line, int count) {
    return WaitUntil([&] { return CountLines(Log(), line) >= count; }, kDeadline, [&] { return !Running(); });
}

// If no exit code arrives within the deadline, the result is -1.
int ServerProcess::WaitExit() { return process_.WaitForExit(kDeadline).value_or(-1); }

int ServerProcess::Stop() {
    // "exit" is sent only to a running server. For one that has already exited, this just reads
    // its exit code.
    if (Running()) Send("exit");
    return WaitExit();
}

std::vector<std::string> ServerProcess::Log() const {
    return StampFreeLines(ReadTextFile(directory_.Path() / "server.log"));
}

void ServerProcess::Mark() { mark_ = Log().size(); }

std::vector<std::string> ServerProcess::LogSinceMark() const {
    std::vector<std::string> log = Log();
    // std::min clamps the mark, so a log shorter than the mark yields every line instead of
    // erasing past the end.
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, log.size())));
    return log;
}

std::string ServerProcess::Output() const { return ReadTextFile(directory_.Path() / "stdout.txt"); }

std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
}

#ifdef ZUBLARK_BOT_PATH
BotProcess::BotProcess(const ServerDirectory& directory, const std::string& name, int count) {
    static int serial = 0;
    // The static counter gives every bot its own output file, even when two bots share a name and
    // a directory.
    outputPath_ = directory.Path() / ("bot-" + name + "-" + std::to_string(++serial) + ".txt");
    ChildOptions options;
    options.program = ZUBLARK_BOT_PATH;
    options.arguments = {"--server", "127.0.0.1:" + std::to_string(directory.Port()), "--name", name,
                         "--count", std::to_string(count), "--actions", "-"};
    options.outputFile = outputPath_;
    options.errorToOutputFile = false;
    process_ = std::make_unique<ChildProcess>(options);
}
#else
BotProcess::BotProcess(const ServerDirectory&, const std::string&, int) {
    throw std::runtime_error("zublark-bot was not built");
}
#endif

BotProcess::~BotProcess() {
    if (process_) Quit();  // a bot that does not end is killed with its process
}

// A line counts only when it contains every part. An empty `parts` counts every line.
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
    return WaitUntil([&] { return Count(parts) >= count; }, ServerProcess::kDeadline);
}

bool BotProcess::Quit() {
    // A bot that has already ended counts as having quit by itself. Otherwise it gets 20 seconds
    // after "quit".
    if (!process_->Running()) return true;
    Send("quit");
    return WaitUntil([&] { return !process_->Running(); }, std::chrono::seconds(20));
}

std::string BotProcess::Output() const { return ReadTextFile(outputPath_); }
