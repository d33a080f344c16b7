/*
 * Runs the server binary named at build time as a child process inside its own temporary
 * directory. The constructor writes cfg/server.cfg, with the chosen port first, and then any extra
 * files. Start launches the child with its output captured in stdout.txt and polls server.log
 * until "Started" appears. Quit types "quit" on the console and collects the exit code. Every log
 * query rereads the whole of server.log, so each poll sees everything logged so far.
 */
#include "server_process.h"

#include "log_text.h"

#ifndef ZUBLARK_SERVER_BINARY
#error "ZUBLARK_SERVER_BINARY must name the zublark-server executable"
#endif

ServerProcess::ServerProcess(const std::string& cfgLines, const std::map<std::string, std::string>& files,
                             bool allowNoGamemode)
    : port_(FreeUdpPort()), allowNoGamemode_(allowNoGamemode) {
    // sv_port is written before cfgLines, so the port picked for this instance comes first in the
    // config.
    directory_.Write("cfg/server.cfg", "sv_port " + std::to_string(port_) + "\n" + cfgLines + "\n");
    for (const auto& [path, contents] : files) directory_.Write(path, contents);
}

ServerProcess::~ServerProcess() = default;

bool ServerProcess::Start(std::chrono::milliseconds timeout) {
    // A zero port is refused before any process is spawned.
    if (port_ == 0) return false;
    ChildOptions options;
    options.program = ZUBLARK_SERVER_BINARY;
    options.directory = directory_.Path();
    options.outputFile = directory_.Path() / "stdout.txt";
    // The variable is set only when the caller allowed it, which is the constructor's default.
    if (allowNoGamemode_) options.environment["ZUBLARK_ALLOW_NO_GAMEMODE"] = "1";
    process_ = std::make_unique<ChildProcess>(options);
    return WaitForLog("Started", timeout);
}

void ServerProcess::Type(const std::string& line) {
    if (process_) process_->SendLine(line);
}

std::optional<int> ServerProcess::Quit(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    Type("quit");
    const std::optional<int> code = process_->WaitForExit(timeout);
    // A server ended by a signal, for example after the timeout, yields no code at all rather than
    // a signal-derived one.
    if (process_->EndedBySignal()) return std::nullopt;
    return code;
}

std::string ServerProcess::Log() const { return ReadTextFile(Directory() / "server.log"); }

int ServerProcess::CountInLog(const std::string& text) const { return CountOccurrences(Log(), text); }

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout, int count) const {
    // A count above 1 waits for a repeated line; for example, count 2 waits for the second
    // "Started".
    return WaitUntil([&] { return CountInLog(text) >= count; }, timeout);
}
