/*
 * Runs the real server executable as a child process inside a temporary ServerDirectory. The
 * constructor prepares plugins/ and a config that asks for port 0. Run starts the server with that
 * directory as its working directory, sends all console lines plus "exit" in one write and waits
 * up to a fixed deadline. It then reads server.log, with time stamps stripped, and the captured
 * stdout and stderr. RunSteps builds on Run and checks that each step's expected log lines appear
 * in order across the whole log.
 */
#include "server_run.h"

#include <chrono>

#include "child_process.h"

#ifndef ZUBLARK_SERVER_PATH
#error "ZUBLARK_SERVER_PATH must name the zublark-server executable"
#endif

namespace {

// Generous: a loaded 2-core machine runs ten ticks a second at best.
constexpr auto kRunDeadline = std::chrono::seconds(60);

}  // namespace

ServerDirectory::ServerDirectory() {
    std::filesystem::create_directories(Path() / "plugins");
    // Port 0: the system picks a free one, so parallel runs never collide.
    WriteFile("cfg/server.cfg", "sv_port 0\n");
}

void ServerDirectory::AddPlugin(const std::string& library, const std::string& fileName) const {
    std::filesystem::copy_file(library, Path() / "plugins" / fileName,
                               std::filesystem::copy_options::overwrite_existing);
}

// The environment entry is "1" to let start-up go on without a gamemode, or nullopt to leave it
// out entirely.
ServerRunResult ServerDirectory::Run(const std::vector<std::string>& lines,
                                     bool gamemodeRequired) const {
    ChildOptions options;
    options.program = ZUBLARK_SERVER_PATH;
    options.directory = Path();
    options.outputFile = Path() / "stdout.txt";
    options.environment["ZUBLARK_ALLOW_NO_GAMEMODE"] =
        gamemodeRequired ? std::nullopt : std::optional<std::string>("1");
    ChildProcess server(options);

    // stdin stays open until the end: "exit" ends the server, not EOF.
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    // "exit" is always appended, so an empty line list still ends the run.
    server.Send(script + "exit\n");

    ServerRunResult result;
    // An empty result from WaitForExit, meaning no exit within the deadline, becomes -1.
    result.exitCode = server.WaitForExit(kRunDeadline).value_or(-1);
    result.log = StampFreeLines(ReadTextFile(Path() / "server.log"));
    result.output = ReadTextFile(Path() / "stdout.txt");
    return result;
}

std::string ServerDirectory::RunSteps(const std::vector<Step>& steps) const {
    std::vector<std::string> lines;
    for (const Step& step : steps) lines.push_back(step.line);
    const ServerRunResult run = Run(lines);
    // A failed run is reported before any matching, with the full output attached.
    if (run.exitCode != 0) return "exit code " + std::to_string(run.exitCode) + "\n" + run.output;
    int from = 0;
    for (const Step& step : steps) {
        for (const std::string& expected : step.expected) {
            // from moves past each match, so expected lines must appear in order across all steps.
            // For example, if step A expects x and step B expects y, y must come after x in the
            // log, and a line is never matched twice.
            const int found = FindLine(run.log, expected, from);
            if (found < 0) {
                return "after \"" + step.line + "\": missing \"" + expected + "\"\n" + run.output;
            }
            from = found + 1;
        }
    }
    return {};
}
