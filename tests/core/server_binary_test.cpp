// The real zublark-server in a temporary directory: console lines on standard
// input, messages on standard output, server.log, exit codes and signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "server_process.h"
#include "temp_directory.h"

namespace {

const std::string kSquare = R"(\[\d\d\.\d\d \d\d:\d\d:\d\d\])";
const std::string kAngle = R"(<\d\d\.\d\d \d\d:\d\d:\d\d>)";
// Extra environment entry for the child; the tests that pass it configure no gamemode and still
// expect the server to reach "Started".
const std::string kAllowNoGamemode = "ZUBLARK_ALLOW_NO_GAMEMODE=1";

// regex_search matches anywhere in the log unless the pattern is anchored with ^ or $, as the
// start-up failure test does.
bool LogHas(const std::string& log, const std::string& pattern) {
    return std::regex_search(log, std::regex(pattern));
}

TEST(ServerBinaryTest, EmptyDirectoryFailsWithoutGamemode) {
    TempDirectory directory;
    // Input is closed from the start; with no cfg file and no gamemode the process must exit on
    // its own with code 1.
    ServerProcess server(directory.Path(), {}, /*closedInput=*/true);
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.Output().find("ZUBLARK"), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("Couldn't exec server.cfg\n"), std::string::npos);
    EXPECT_NE(server.Output().find("Can't load gamemode.\n"), std::string::npos);
    const std::string log = directory.Read("server.log");
    // "^" pins the banner as the first log line, and "$" below pins the gamemode failure as the
    // last one.
    EXPECT_TRUE(LogHas(log, "^" + kSquare + "ZUBLARK[^\n]*\n")) << log;
    EXPECT_TRUE(LogHas(log, kSquare + "Couldn't exec server.cfg\n")) << log;
    EXPECT_TRUE(LogHas(log, kSquare + "Can't load gamemode.\n$")) << log;
    // Start-up fails before the "Started" event is ever logged.
    EXPECT_EQ(log.find("Started"), std::string::npos);
}

class RunningServerTest : public ::testing::Test {
protected:
    RunningServerTest() {
        // Written before each server starts; the two passwords are the secrets searched for in
        // SecretsNeverReachStdoutOrLog, and the "%" in the hostname checks it is not treated as a
        // format directive.
        directory.Write("cfg/server.cfg",
                        "// test server\n"
                        "sv_port 0\n"
                        "hostname \"Test 100% Server\"\n"
                        "sv_password hunter2\n"
                        "rcon_password letmein\n");
    }
    TempDirectory directory;
};

TEST_F(RunningServerTest, ConsoleLinesRunAndReachStdoutAndLog) {
    ServerProcess server(directory.Path(), {kAllowNoGamemode});
    ASSERT_TRUE(server.WaitForOutput("Started\n")) << server.Output();
    // Four commands in one write; the test relies on them being answered in order, so waiting for
    // the unknown-command reply to the last one means the earlier output is already in Output().
    server.Send("echo 100% %s %n\ncvarlist\nhostname\nnosuch\n");
    ASSERT_TRUE(server.WaitForOutput("> nosuch\nUnknown command \"nosuch\"\n")) << server.Output();
    server.Send("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);

    const std::string& out = server.Output();
    // Echoed input is shown with a "> " prefix, followed by echo's own output with the percent
    // sequences untouched.
    EXPECT_NE(out.find("> echo 100% %s %n\n100% %s %n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"hostname\" = \"Test 100% Server\""), std::string::npos) << out;

    const std::string log = directory.Read("server.log");
    EXPECT_TRUE(LogHas(log, kAngle + "Started\n")) << log;
    EXPECT_TRUE(LogHas(log, kSquare + "100% %s %n\n")) << log;
    // The two-line cvarlist header is stamped once.
    EXPECT_TRUE(LogHas(log, kSquare + "cvar list\n--------------\n" + kSquare)) << log;
    // "\\d+" in the C++ literal is the regex "\d+", so the total count may be any number.
    EXPECT_TRUE(LogHas(log, kSquare + "--------------\n\\d+ total convars/concommands\n")) << log;
    // Echoed input goes to the screen only.
    EXPECT_EQ(log.find("> echo"), std::string::npos) << log;
}

TEST_F(RunningServerTest, SecretsNeverReachStdoutOrLog) {
    ServerProcess server(directory.Path(), {kAllowNoGamemode});
    ASSERT_TRUE(server.WaitForOutput("Started\n")) << server.Output();
    // Each way of revealing a value is tried: direct query, help, find by part of the value and by
    // part of the name, cvarlist, and setting a new value.
    server.Send("sv_password\nrcon_password\nhelp sv_password\nfind hunter\nfind pass\n"
                "cvarlist\nsv_password newsecret\necho done\n");
    ASSERT_TRUE(server.WaitForOutput("> echo done\ndone\n")) << server.Output();
    server.Send("exit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
    const std::string log = directory.Read("server.log");
    for (const char* secret : {"hunter2", "letmein", "newsecret"}) {
        EXPECT_EQ(server.Output().find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // Querying the variable still works, but its value is shown masked.
    EXPECT_NE(server.Output().find("\"sv_password\" = \"********\""), std::string::npos);
}

// One way of ending the server: a console line to send, or a signal when `line` is null.
struct EndCase {
    const char* label;
    const char* line;  // sent on stdin, or null for a signal
    int signal;
};
// Lets GoogleTest print a case by its label in failure messages.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.label; }

// A real gamemode, so that shut-down shows in the output: it runs once.
class ServerEndTest : public ::testing::TestWithParam<EndCase> {
protected:
    ServerEndTest() {
        // The gamemode prints a line in OnGameModeExit, so counting that line counts how many
        // times shut-down ran.
        directory.Write("cfg/server.cfg", "sv_port 0\nhost_gamemode ending.nut\n");
        directory.Write("gamemodes/ending.nut",
                        "function OnGameModeExit() { printr(\"gamemode exit\"); }\n");
    }
    TempDirectory directory;
};

TEST_P(ServerEndTest, EndsWithExitCodeZeroAfterOneShutdown) {
    ServerProcess server(directory.Path(), {});
    ASSERT_TRUE(server.WaitForOutput("Started\n")) << server.Output();
    if (GetParam().line != nullptr) {
        server.Send(GetParam().line);
    } else {
        server.Signal(GetParam().signal);
    }
    EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
    const std::string& out = server.Output();
    const auto first = out.find("gamemode exit\n");
    ASSERT_NE(first, std::string::npos) << out;
    // Searching again from just past the first match finds any second shut-down.
    EXPECT_EQ(out.find("gamemode exit", first + 1), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ServerEndTest,
    ::testing::Values(EndCase{"exit", "exit\n", 0}, EndCase{"quit", "quit\n", 0},
                      EndCase{"quitInCompoundLine", "echo bye; quit; echo still runs\n", 0},
                      EndCase{"sigterm", nullptr, SIGTERM}, EndCase{"sigint", nullptr, SIGINT}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunningServerTest, EndOfInputKeepsTheServerRunning) {
    ServerProcess server(directory.Path(), {kAllowNoGamemode});
    server.Send("echo before the end\n");
    // Input ends right after one line; the server must keep serving instead of treating end of
    // input as quit.
    server.CloseInput();
    ASSERT_TRUE(server.WaitForOutput("before the end\n")) << server.Output();
    // Still serving after its input ended: only a signal stops it now.
    EXPECT_TRUE(server.IsRunning());
    // SIGTERM is the only stop left, and it still yields exit code 0.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0);
}

}  // namespace
