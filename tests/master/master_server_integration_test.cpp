// The real zublark-server registering with a real HTTP listener on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "client/game_client.h"
#include "http_listener.h"
#include "server_process.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStartDeadline = 60s;  // covers a 10 s registration on a loaded machine
// This bounds each later step: a Sync, a wait for a request, or a Quit.
constexpr auto kStepDeadline = 30s;
// The server logs this exact line once per failed registration. Counting it is how these tests
// tell a failure from an acceptance.
constexpr const char* kUnable = "Unable to register server.";

// A fresh UDP port keeps concurrent tests apart, sv_lan 0 lets the server register, and sv_master
// points at this listener. extraLines is appended as is, so each of its lines must end in a
// newline.
std::string MasterCfg(const HttpListener& listener, const std::string& extraLines = "")
{
    return "sv_port " + std::to_string(FreeUdpPort()) + "\nsv_lan 0\nsv_master " + listener.Address() + "\n" +
           extraLines;
}

// One start-up registration and what the log shows for it.
struct StartupCase {
    const char* name;
    HttpListener::Mode mode;
    std::string response;
    // True when the reply should count as accepted, that is, when no failure line is expected.
    bool accepted;
};

// This gives gtest the case name to print instead of a byte dump of the struct.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

class StartupRegistration : public ::testing::TestWithParam<StartupCase> {};

// The start-up registration is settled (accepted, refused or timed out) before "Started" is
// logged. That is why the failure line, when expected, must come earlier in the log.
TEST_P(StartupRegistration, IsDecidedBeforeStarted)
{
    const StartupCase& c = GetParam();
    HttpListener listener;
    listener.SetMode(c.mode, c.response);
    ServerProcess server(MasterCfg(listener, "hostname Plain\n"));
    // In the Hold case this waits out the server's whole reply timeout, which kStartDeadline has
    // to cover.
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));

    const auto log = server.LogLines();
    if (c.accepted) {
        EXPECT_EQ(CountLines(log, kUnable), 0);
    } else {
        ASSERT_EQ(CountLines(log, kUnable), 1);
        EXPECT_LT(FindLine(log, kUnable), FindLine(log, "Started"));
    }
    const auto requests = listener.Requests();
    // Exactly one request shows that a failed start-up registration is not retried before
    // "Started".
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /list.php HTTP/1.0");
    EXPECT_EQ(requests[0].FormField("name"), "Plain");
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

// The name lambda gives each instance a readable suffix such as .../Refused. NoMarker is a 200
// reply without the marker byte, and Status500 has a good body behind a bad status; both must
// fail.
INSTANTIATE_TEST_SUITE_P(
    Master, StartupRegistration,
    ::testing::Values(StartupCase{"Accepted", HttpListener::Mode::Answer, HttpResponse(200, "\001OK"), true},
                      StartupCase{"Refused", HttpListener::Mode::Answer, HttpResponse(200, "\001NO"), false},
                      StartupCase{"NoMarker", HttpListener::Mode::Answer, HttpResponse(200, "OK"), false},
                      StartupCase{"Status500", HttpListener::Mode::Answer, HttpResponse(500, "\001OK"), false},
                      StartupCase{"NoAnswer", HttpListener::Mode::Hold, "", false}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// The failure detail goes to standard output and is followed by the raw response. The loop below
// checks that no log line carries it.
TEST(MasterIntegration, BadStatusIsWrittenToTheStandardOutput)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(500, "broken"));
    ServerProcess server(MasterCfg(listener));
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    // This is the whole response exactly as HttpResponse built it, status line and headers
    // included, so the server prints everything it received.
    const std::string expected = "Error code 500: HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nbroken";
    EXPECT_NE(server.Output().find(expected), std::string::npos) << server.Output();
    for (const std::string& line : server.LogLines())
        EXPECT_EQ(line.find("Error code"), std::string::npos) << "not for the log: " << line;
}

TEST(MasterIntegration, PostsTheServerEntryWithEveryTextEncoded)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    const std::uint16_t port = FreeUdpPort();
    // The hostname is quoted in the config, so its spaces and symbols stay one value.
    ServerProcess server("sv_port " + std::to_string(port) + "\nsv_lan 0\nsv_master " + listener.Address() +
                         "\nhostname \"Big & Bad: 100% fun, %s!\"\n");
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    ASSERT_EQ(listener.Requests().size(), 1u);
    // The request is copied once, so the checks below all read the same snapshot.
    const RecordedRequest request = listener.Requests()[0];
    // Every non-alphanumeric byte is escaped, so "%s" arrives as %25s and ':' as %3A. The mode is
    // empty here, and maxpl is 32.
    EXPECT_EQ(request.body, "port=" + std::to_string(port) +
                                "&name=Big%20%26%20Bad%3A%20100%25%20fun%2C%20%25s%21"
                                "&mode=&loc=World&maxpl=32&password=0&t=add");
    EXPECT_EQ(request.FormField("name"), "Big & Bad: 100% fun, %s!");
    EXPECT_EQ(request.Header("Host"), listener.Address());
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    // Content-Length must equal the byte count of the escaped body.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 0);
}

TEST(MasterIntegration, ReRegistrationSendsTheCurrentPasswordFlag)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    // The interval variable set to 1 makes a re-registration due every second, so new posts follow
    // quickly.
    ServerProcess server(MasterCfg(listener, "sv_password secret\n"), {{"ZUBLARK_TEST_MASTER_INTERVAL", "1"}});
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    ASSERT_EQ(listener.Requests().size(), 1u);
    EXPECT_EQ(listener.Requests()[0].FormField("password"), "1");

    // Empty quotes clear the password, so later posts should carry password=0.
    server.SendLine("sv_password \"\"");
    ASSERT_TRUE(server.Sync(kStepDeadline));
    // A post already under way may still carry the old flag; one of the next few must not.
    bool cleared = false;
    // The loop starts one past the requests seen so far and waits for each further request in
    // turn, checking its flag. It stops once the flag is cleared or ten requests have been seen,
    // so a server that never clears the flag ends in a failure instead of a hang.
    for (std::size_t count = listener.Requests().size() + 1; !cleared && count < 10; ++count) {
        ASSERT_TRUE(listener.WaitForRequests(count, kStepDeadline));
        cleared = listener.Requests()[count - 1].FormField("password") == "0";
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 0);
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

// The config leaves sv_lan on, so start-up does not register. Turning it off from the console
// makes the tick start the registration, and Hold makes it time out.
TEST(MasterIntegration, SilentMasterTimesOutARegistrationFromTheTick)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Hold);
    ServerProcess server("sv_port " + std::to_string(FreeUdpPort()) + "\nsv_master " + listener.Address() + "\n");
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    server.SendLine("sv_lan 0");
    ASSERT_TRUE(listener.WaitForRequests(1, kStepDeadline));
    EXPECT_TRUE(server.WaitForLogLine(kUnable, kStepDeadline));
    // The Sync lets further ticks run after the failure, so a retry would already show as a second
    // request.
    ASSERT_TRUE(server.Sync(kStepDeadline));
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 1);
    EXPECT_EQ(listener.Requests().size(), 1u);  // nothing retried before the next interval
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

TEST(MasterIntegration, LanServerNeverContactsTheMaster)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    // sv_lan keeps its default of 1; re-registration would be due every second.
    ServerProcess server("sv_port " + std::to_string(FreeUdpPort()) + "\nsv_master " + listener.Address() + "\n",
                         {{"ZUBLARK_TEST_MASTER_INTERVAL", "1"}});
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    // Keep the server ticking for a few intervals.
    const auto until = std::chrono::steady_clock::now() + 3s;
    // The loop is bounded both by three seconds and by 100 rounds; each Sync makes at least one
    // tick pass.
    for (int round = 0; round < 100 && std::chrono::steady_clock::now() < until; ++round)
        ASSERT_TRUE(server.Sync(kStepDeadline));
    // Accepted connections are counted even when no request completes, so even a bare connect
    // attempt would fail this check.
    EXPECT_EQ(listener.ConnectionCount(), 0u);
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

TEST(MasterIntegration, EmptyMasterSettingSaysWhyNothingWasRegistered)
{
    ServerProcess server("sv_port " + std::to_string(FreeUdpPort()) + "\nsv_lan 0\n");
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    const auto log = server.LogLines();
    // FindLine gives a negative value when the line is absent, which the ASSERT_GE below catches
    // before the order check.
    const int reason = FindLine(log, "Not registering with the master server list: sv_master is empty.");
    ASSERT_GE(reason, 0);
    EXPECT_LT(reason, FindLine(log, "Started"));
    EXPECT_EQ(CountLines(log, kUnable), 0);
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

TEST(MasterIntegration, TurningLanOffWhileRunningRegistersAtOnce)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    // The hour stays in force: only the switch can make this registration due.
    ServerProcess server("sv_port " + std::to_string(FreeUdpPort()) + "\nsv_master " + listener.Address() + "\n");
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    // At least one tick runs with sv_lan still on before the count is checked.
    ASSERT_TRUE(server.Sync(kStepDeadline));
    EXPECT_EQ(listener.ConnectionCount(), 0u);

    server.SendLine("sv_lan 0");
    ASSERT_TRUE(listener.WaitForRequests(1, kStepDeadline));
    // The registration triggered by the switch is an ordinary "add" post.
    EXPECT_EQ(listener.Requests()[0].FormField("t"), "add");
    ASSERT_TRUE(server.Sync(kStepDeadline));
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 0);
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

// A player joined to the server under test.
std::unique_ptr<GameClient> Join(std::uint16_t port, const std::string& name)
{
    auto client = std::make_unique<GameClient>();
    // Each failed step returns nullptr, so the caller's single ASSERT covers all of them.
    if (!client->Connect("127.0.0.1", port))
        return nullptr;
    // The client first waits for the transport's Connected event, and only then asks to join.
    const auto connected = client->WaitFor(
        [](const ClientMessage& message) {
            const auto* event = std::get_if<ReceivedEvent>(&message);
            return event != nullptr && event->event == ConnectionEvent::Connected;
        },
        kStepDeadline);
    if (!connected)
        return nullptr;
    client->RequestConnection(protocol::kProtocolVersion, name, 1);
    // The server answering with RecieveClientInfo marks the player as joined.
    if (!client->WaitForCall("RecieveClientInfo", kStepDeadline))
        return nullptr;
    return client;
}

TEST(MasterIntegration, GameRelayGoesOnWhileARegistrationWaitsForItsReply)
{
    HttpListener listener;
    listener.SetMode(HttpListener::Mode::Hold);
    const std::uint16_t port = FreeUdpPort();
    ServerProcess server("sv_port " + std::to_string(port) + "\nsv_master " + listener.Address() + "\n");
    ASSERT_TRUE(server.WaitForLogLine("Started", kStartDeadline));
    auto mover = Join(port, "Mover");
    auto watcher = Join(port, "Watcher");
    ASSERT_TRUE(mover && watcher);

    // The first registration from the tick; the master holds its answer.
    server.SendLine("sv_lan 0");
    // From here on the master holds its reply, so the registration stays pending while the game
    // traffic below runs.
    ASSERT_TRUE(listener.WaitForRequests(1, kStepDeadline));

    mover->Send<protocol::ServerProcedure::PlayerMove>(MakeMove(1.5f, 2.5f, 3.5f, 90.0f));
    // The move reaching the other player while the post is unanswered shows the relay ran on ticks
    // that did not block on the master.
    const auto relayed = watcher->WaitForCall("RecievePlayerMove", kStepDeadline);
    ASSERT_TRUE(relayed);
    const auto& move = std::get<NetworkPlayerMoveData>(relayed->record);
    EXPECT_EQ(move.position[0], 1.5f);
    // Still unanswered and not yet timed out: the relay did not wait for the master.
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 0);

    listener.Release(HttpResponse(200, "\001OK"));
    // Two Syncs give the server ticks to read the released reply, after which no failure line may
    // appear.
    ASSERT_TRUE(server.Sync(kStepDeadline));
    ASSERT_TRUE(server.Sync(kStepDeadline));
    EXPECT_EQ(CountLines(server.LogLines(), kUnable), 0);
    EXPECT_EQ(server.Quit(kStepDeadline), 0);
}

}  // namespace
