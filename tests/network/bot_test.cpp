// zublark-bot against the real server: its JSON lines and its ping output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server_process.h"

#ifndef ZUBLARK_BOT_BINARY
#error "ZUBLARK_BOT_BINARY must name the zublark-bot executable"
#endif

namespace {

// Runs the bot through the shell with standard error merged into standard output, so the bot's own
// error lines are captured alongside its JSON lines. Returns one entry per output line with its
// trailing newline removed, or an empty vector when popen fails.
std::vector<std::string> RunBot(const std::string& arguments) {
    const std::string command = std::string(ZUBLARK_BOT_BINARY) + " " + arguments + " 2>&1";
    std::vector<std::string> lines;
    // pclose as the deleter waits for the bot to exit when the pointer leaves scope, so every
    // return path reaps the child.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return lines;
    char buffer[4096];
    // fgets stops after 4095 characters, so a longer output line would come back as two entries.
    while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
        std::string line(buffer);
        // Only one trailing newline is removed; a last line written without a newline is kept
        // whole.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Matches whole lines only. It is used where the complete JSON text is fixed.
bool HasLine(const std::vector<std::string>& lines, const std::string& expected) {
    for (const auto& line : lines) {
        if (line == expected) return true;
    }
    return false;
}

// rfind with start position 0 only looks for a match at index 0, so this is a prefix test. It is
// used where the tail of a JSON line, such as its remaining fields, is not pinned by the test.
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(ZublarkBot, PrintsEveryReceivedCallAsAJsonLine) {
    ServerProcess server("hostname \"Bot Test\"");
    ASSERT_TRUE(server.Start());
    const auto actions = server.Directory() / "actions.txt";
    // Each "@N" line is meant for bot N. The fourth line is deliberately malformed, and the bot is
    // expected to name it by its one-based line number.
    std::ofstream(actions) << "@0 chat hi there\n"
                              "@1 fire 5 0 50 7\n"
                              "@0 duck 1\n"
                              "nonsense 1 2\n"
                              "wait 1000\n"
                              "quit\n";
    // --count 2 starts two bots with the same name. The second is made unique as "(1)Bot", which
    // is how bot 0 sees it announced.
    const auto lines = RunBot("--server 127.0.0.1:" + std::to_string(server.Port()) +
                              " --count 2 --name Bot --actions " + actions.string());
    // The whole transcript is attached to every failed expectation, so a mismatch shows everything
    // the bots printed.
    std::string all;
    for (const auto& line : lines) all += line + "\n";

    EXPECT_TRUE(HasLine(lines, R"({"bot":0,"event":"connected"})")) << all;
    EXPECT_TRUE(HasLine(lines, R"({"bot":0,"call":"RecieveClientInfo","objectId":65534,"playerId":0,"requestId":0})"))
        << all;
    // Bot 1 learns of bot 0 through a full update during its welcome. The update is addressed to
    // bot 1's own object id 2, which is slot 1 plus 1.
    EXPECT_TRUE(HasLineStartingWith(lines, R"({"bot":1,"call":"RecievePlayerFullUpdate","objectId":2,"playerId":0,"name":"Bot",)"))
        << all;
    EXPECT_TRUE(HasLineStartingWith(lines, R"({"bot":0,"call":"RecieveClientConnection","objectId":1,"playerId":1,"name":"(1)Bot",)"))
        << all;
    // Bot 0's chat reaches both bots, each copy addressed to its receiver's object id: 1 for bot 0
    // and 2 for bot 1.
    for (const char* bot : {"0", "1"}) {
        EXPECT_TRUE(HasLine(lines, std::string(R"({"bot":)") + bot + R"(,"call":"RecievePlayerChat","objectId":)" +
                                       (bot[0] == '0' ? "1" : "2") +
                                       R"(,"playerId":0,"text":"hi there","color":[255,255,0,0]})"))
            << all;
    }
    EXPECT_TRUE(HasLineStartingWith(lines, R"({"bot":0,"call":"RecievePlayerFire","objectId":1,"playerId":1,)")) << all;
    // The duck sent by bot 0 is relayed only to bot 1 and carries bot 0's player id.
    EXPECT_TRUE(HasLine(lines, R"({"bot":1,"call":"RecievePlayerDuck","objectId":2,"playerId":0,"ducking":1})")) << all;
    // This message arrives on standard error, which RunBot merges into the captured lines.
    EXPECT_TRUE(HasLine(lines, "zublark-bot: line 4: bad action 'nonsense 1 2'")) << all;
    // The fire named an empty slot and was not relayed.
    EXPECT_FALSE(HasLineStartingWith(lines, R"({"bot":0,"call":"RecievePlayerFire","objectId":1,"playerId":1,"opaque4":[0,0,0,0,0,0,0,0,0,0,0,0],"weapon":5,"opaque17":[0,0,0,0,0,0,0],"targetPlayerId":5)"))
        << all;
}

// Lines that reach standard input in one write are all performed at once, not
// held back until more input arrives: input stays open here, and the bot is
// stopped before it ends.
TEST(ZublarkBot, PerformsEveryLineOfOneStandardInputWrite) {
    // A lone server and a single bot, so every chat comes back to its own sender.
    ServerProcess server("hostname \"Piped\"");
    ASSERT_TRUE(server.Start());
    // printf puts both chat lines in one write, and sleep 8 then keeps the pipe open. timeout 6
    // kills the bot before end of input, so both chats can only appear if the bot acted on each
    // line of that single write. "--actions -" points the bot at standard input.
    const std::string command = "(printf 'chat one\\nchat two\\n'; sleep 8) | timeout 6 " +
                                std::string(ZUBLARK_BOT_BINARY) + " --server 127.0.0.1:" +
                                std::to_string(server.Port()) + " --name Piped --actions -";
    std::vector<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) lines.emplace_back(buffer);
    std::string all;
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        all += line + "\n";
    }
    for (const char* text : {"one", "two"}) {
        // Only bot 0 exists here, so each chat returns addressed to object id 1 with player id 0.
        EXPECT_TRUE(HasLine(lines, std::string(R"({"bot":0,"call":"RecievePlayerChat","objectId":1,"playerId":0,"text":")") +
                                       text + R"(","color":[255,255,0,0]})"))
            << all;
    }
}

TEST(ZublarkBot, RawRequestsAndPing) {
    // The server is given a password, so the ping reply is expected to report password 1.
    ServerProcess server("hostname \"Bot Test\"\nsv_password pw");
    ASSERT_TRUE(server.Start());
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    // --ping prints exactly one JSON line and nothing else. The vector comparison fails on any
    // extra output.
    EXPECT_EQ(RunBot("--ping " + endpoint),
              std::vector<std::string>{
                  R"({"hostname":"Bot Test","gamemode":"","location":"World","players":0,"maxPlayers":32,"password":1})"});

    const auto actions = server.Directory() / "raw.txt";
    std::ofstream(actions) << "rawconnect 4 Old\nwait 1000\n";
    const auto lines = RunBot("--server " + endpoint + " --password pw --no-request --actions " + actions.string());
    // Version 4 is refused with error code 1. The integration tests log that code as a different
    // protocol version. The server then drops the bot.
    EXPECT_TRUE(HasLine(lines, R"({"bot":0,"call":"RecieveClientConnectionError","objectId":65534,"errorCode":1})"));
    EXPECT_TRUE(HasLine(lines, R"({"bot":0,"event":"disconnected","reason":"ID_DISCONNECTION_NOTIFICATION"})"));

    const auto refused = RunBot("--server " + endpoint + " --password nope");
    // A wrong password is refused before any call is exchanged and is reported as a "refused"
    // event rather than as a call.
    EXPECT_TRUE(HasLine(refused, R"({"bot":0,"event":"refused","reason":"ID_INVALID_PASSWORD"})"));
    // "nowhere" has no port. Only some output is required here, the usage text.
    EXPECT_FALSE(RunBot("--server nowhere").empty());  // usage on a bad endpoint
}

}  // namespace
