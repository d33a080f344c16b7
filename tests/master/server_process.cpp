/*
 * Runs one zublark-server per test in its own temporary directory: the constructor writes the
 * config and starts the executable there, sending standard output and error to output.txt. The
 * tests then read server.log back through LogLines, and WaitForLogLine and Sync poll it until a
 * line appears. Quit sends "quit" over the console pipe and turns the exit into a code.
 */
#include "server_process.h"

#ifndef ZUBLARK_SERVER_PATH
#error "ZUBLARK_SERVER_PATH must name the zublark-server executable"
#endif

ServerProcess::ServerProcess(const std::string& serverCfg, const std::map<std::string, std::string>& environment)
{
    directory_.Write("cfg/server.cfg", serverCfg);
    ChildOptions options;
    options.program = ZUBLARK_SERVER_PATH;
    options.directory = directory_.Path();
    options.outputFile = directory_.Path() / "output.txt";
    // This is set before the caller's entries are copied in, so a caller who passes the same name
    // overrides it.
    options.environment["ZUBLARK_ALLOW_NO_GAMEMODE"] = "1";
    for (const auto& [name, value] : environment)
        options.environment[name] = value;
    process_ = std::make_unique<ChildProcess>(options);
}

std::vector<std::string> ServerProcess::LogLines() const
{
    return StampFreeLines(ReadTextFile(directory_.Path() / "server.log"), /*withSpace=*/true);
}

std::string ServerProcess::Output() const
{
    return ReadTextFile(directory_.Path() / "output.txt");
}

bool ServerProcess::WaitForLogLine(std::string_view line, std::chrono::milliseconds timeout) const
{
    // The second lambda ends the wait early once the process has exited, so a crashed server fails
    // at once instead of using up the whole timeout.
    return WaitUntil([&] { return FindLine(LogLines(), line) >= 0; }, timeout,
                     [&] { return !process_->Running(); });
}

bool ServerProcess::Sync(std::chrono::milliseconds timeout)
{
    // The counter makes each marker unique, so an echo logged by an earlier Sync can never satisfy
    // a later one.
    const std::string marker = "sync-" + std::to_string(++syncCount_);
    SendLine("echo " + marker);
    return WaitForLogLine(marker, timeout);
}

int ServerProcess::Quit(std::chrono::milliseconds timeout)
{
    SendLine("quit");
    const std::optional<int> code = process_->WaitForExit(timeout);
    // An exit code is returned only when the process ended on its own before the timeout; a
    // timeout or a signal both give -1.
    return code && !process_->EndedBySignal() ? *code : -1;
}
