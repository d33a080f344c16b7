// MasterServerManager against a real HTTP listener on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_listener.h"
#include "master/master_server_manager.h"

namespace {

using namespace std::chrono_literals;

// Waits that normally end at once use this bound, so a hang fails the test instead of stalling it.
constexpr auto kGenerous = 20s;  // bound for waits that normally end at once

// These values give the body expected in PostsTheFormToListPhp, apart from the fields that test
// changes.
ServerListing SampleListing()
{
    ServerListing listing;
    listing.port = 7777;
    listing.name = "Test server";
    listing.gamemodeName = "Freeroam";
    listing.maxPlayers = 32;
    listing.passwordRequired = false;
    return listing;
}

// Polls like the tick does until a verdict; bounded in count.
RegistrationProgress PollUntilSettled(MasterServerManager& manager)
{
    // At 4000 passes with 5 ms sleeps, this gives up after about 20 s and returns Waiting if
    // nothing was settled by then.
    RegistrationProgress progress = RegistrationProgress::Waiting;
    for (int pass = 0; pass < 4000 && progress == RegistrationProgress::Waiting; ++pass) {
        progress = manager.PollRegistration();
        if (progress == RegistrationProgress::Waiting)
            std::this_thread::sleep_for(5ms);
    }
    return progress;
}

// listener is declared before manager, so the manager is destroyed first while its master is still
// listening.
class MasterServerManagerTest : public ::testing::Test {
protected:
    // A short deadline only where the test expects to reach it.
    void Start(std::chrono::milliseconds replyTimeout = MasterServerManager::kReplyTimeout)
    {
        // Every text the manager reports is kept in reports; the tests expect it to stay empty
        // except on a bad status.
        manager = std::make_unique<MasterServerManager>(
            replyTimeout, [this](std::string_view text) { reports.emplace_back(text); });
        // InitMasterServer succeeds only on the first call, so Start must be called once per test.
        ASSERT_TRUE(manager->InitMasterServer(MasterAddress{"127.0.0.1", listener.Port()}));
    }

    HttpListener listener;
    std::unique_ptr<MasterServerManager> manager;
    std::vector<std::string> reports;
};

TEST_F(MasterServerManagerTest, PostsTheFormToListPhp)
{
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    Start();
    ServerListing listing = SampleListing();
    // The space and the comma become %20 and %2C in the body below.
    listing.name = "A b,c";
    listing.passwordRequired = true;
    ASSERT_TRUE(manager->RegisterServer(listing));

    const auto requests = listener.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    const std::string body = "port=7777&name=A%20b%2Cc&mode=Freeroam&loc=World&maxpl=32&password=1&t=add";
    EXPECT_EQ(request.requestLine, "POST /list.php HTTP/1.0");
    EXPECT_EQ(request.body, body);
    // HTTPConnection names the port in Host.
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(listener.Port()));
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
    // Exactly three headers are sent: Host, Content-Type and Content-Length.
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MasterServerManagerTest, VerdictFollowsTheMarkedReply)
{
    struct Case {
        std::string body;
        bool accepted;
    };
    // The byte after the first marker decides the verdict: 'O' accepts (even "\002O" alone), while
    // 'N', lowercase 'o' or nothing refuses. Text before the marker is ignored, and a later marker
    // does not count.
    const Case cases[] = {
        {"\001OK", true},
        {"\002O", true},
        {"\003OK", true},
        {"welcome\001OK and more", true},  // from the first marker on
        {"\001NO", false},
        {"\001o", false},
        {"\001", false},
        {"OK", false},                     // no marker at all
        {"", false},
        {"\002X\001OK", false},           // only the first marker counts
        {std::string("\001OK\0trailing", 12), true},
    };
    Start();
    for (const Case& c : cases) {
        listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, c.body));
        EXPECT_EQ(manager->RegisterServer(SampleListing()), c.accepted) << "reply body: " << c.body;
        // A blocking RegisterServer leaves no exchange pending, whatever the verdict.
        EXPECT_FALSE(manager->IsWaitingForReply());
    }
    // Without a marker the reply counts as empty, whatever its second character.
    listener.SetMode(HttpListener::Mode::Answer, "xOK");
    EXPECT_FALSE(manager->RegisterServer(SampleListing()));
    EXPECT_TRUE(reports.empty());
}

TEST_F(MasterServerManagerTest, ReplyArrivingInSmallPiecesIsJudgedWhole)
{
    // AnswerInParts sends a few bytes per write with pauses, so the manager must collect the whole
    // reply before judging it.
    listener.SetMode(HttpListener::Mode::AnswerInParts, HttpResponse(200, "\001OK"));
    Start();
    EXPECT_TRUE(manager->RegisterServer(SampleListing()));
}

TEST_F(MasterServerManagerTest, BadStatusIsReportedAndWaitsOutTheDeadline)
{
    const std::string response = HttpResponse(500, "\001OK");
    listener.SetMode(HttpListener::Mode::Answer, response);
    // The short deadline matters because a bad status is not judged at once; the call returns only
    // when the deadline has passed.
    Start(1500ms);
    EXPECT_FALSE(manager->RegisterServer(SampleListing()));
    ASSERT_EQ(reports.size(), 1u);
    // The report carries the whole raw response after the status code.
    EXPECT_EQ(reports[0], "Error code 500: " + response);
}

TEST_F(MasterServerManagerTest, SilentMasterTimesOutAndTheNextRegistrationStartsClean)
{
    listener.SetMode(HttpListener::Mode::Hold);
    Start(1500ms);
    // With Hold the master never answers, so the call returns false after the 1500 ms deadline and
    // clears the pending state.
    EXPECT_FALSE(manager->RegisterServer(SampleListing()));
    EXPECT_FALSE(manager->IsWaitingForReply());

    // The stalled exchange must neither keep the announcer busy nor be posted again.
    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    ServerListing renamed = SampleListing();
    renamed.name = "Renamed";
    EXPECT_TRUE(manager->RegisterServer(renamed));
    const auto requests = listener.Requests();
    // Only two requests arrive, so the stalled listing was not resent, and the second post carries
    // the new name.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].FormField("name"), "Renamed");
}

TEST_F(MasterServerManagerTest, ConnectionClosedWithoutReplyFailsAndTheNextRegistrationWorks)
{
    listener.SetMode(HttpListener::Mode::CloseAtOnce);
    Start(1500ms);
    // The connection was accepted but closed before any request arrived, so none is recorded.
    EXPECT_FALSE(manager->RegisterServer(SampleListing()));
    EXPECT_EQ(listener.ConnectionCount(), 1u);
    EXPECT_TRUE(listener.Requests().empty());

    listener.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    EXPECT_TRUE(manager->RegisterServer(SampleListing()));
    ASSERT_EQ(listener.Requests().size(), 1u);
}

// A port that was just free: nothing listens there.
std::uint16_t UnusedPort()
{
    // The probe closes its socket when it goes out of scope, so the returned port has nothing
    // listening on it.
    HttpListener probe;
    return probe.Port();
}

TEST(MasterServerManagerNoMaster, NobodyListeningFails)
{
    MasterServerManager manager(1500ms, [](std::string_view) {});
    ASSERT_TRUE(manager.InitMasterServer(MasterAddress{"127.0.0.1", UnusedPort()}));
    EXPECT_FALSE(manager.RegisterServer(SampleListing()));
}

TEST(MasterServerManagerNoMaster, RefusedConnectionIsNotRetriedBeforeTheNextRegistration)
{
    const std::uint16_t port = UnusedPort();
    MasterServerManager manager(3000ms, [](std::string_view) {});
    ASSERT_TRUE(manager.InitMasterServer(MasterAddress{"127.0.0.1", port}));
    // Starting still succeeds when the connection is refused; the failure only shows as an attempt
    // that never settles.
    ASSERT_TRUE(manager.BeginRegistration(SampleListing()));
    // About 200 ms of polls all stay Waiting, because a refusal does not end the attempt before
    // its 3000 ms deadline.
    for (int pass = 0; pass < 40; ++pass) {
        ASSERT_EQ(manager.PollRegistration(), RegistrationProgress::Waiting);
        std::this_thread::sleep_for(5ms);
    }
    // The master comes up while the first attempt is still waiting out its deadline.
    HttpListener lateMaster(port);
    lateMaster.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    EXPECT_EQ(PollUntilSettled(manager), RegistrationProgress::TimedOut);
    // No connection reached the late master, so the refused attempt was never retried within that
    // deadline.
    EXPECT_EQ(lateMaster.ConnectionCount(), 0u);

    // A fresh registration opens a new connection and finds the master now listening.
    EXPECT_TRUE(manager.RegisterServer(SampleListing()));
    EXPECT_EQ(lateMaster.Requests().size(), 1u);
}

TEST_F(MasterServerManagerTest, NonBlockingRegistrationWaitsAcrossPolls)
{
    listener.SetMode(HttpListener::Mode::Hold);
    Start();
    ASSERT_TRUE(manager->BeginRegistration(SampleListing()));
    EXPECT_TRUE(manager->IsWaitingForReply());
    // An exchange is already in progress.
    EXPECT_FALSE(manager->BeginRegistration(SampleListing()));
    EXPECT_FALSE(manager->RegisterServer(SampleListing()));

    // Each poll returns at once while the master holds its answer.
    for (int pass = 0; pass < 2000 && listener.Requests().empty(); ++pass) {
        ASSERT_EQ(manager->PollRegistration(), RegistrationProgress::Waiting);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(listener.Requests().size(), 1u);
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_EQ(manager->PollRegistration(), RegistrationProgress::Waiting);

    listener.Release(HttpResponse(200, "\001OK"));
    EXPECT_EQ(PollUntilSettled(*manager), RegistrationProgress::Accepted);
    // Once the verdict has been handed out, the manager is back to Idle.
    EXPECT_EQ(manager->PollRegistration(), RegistrationProgress::Idle);
}

TEST_F(MasterServerManagerTest, NonBlockingRegistrationReportsEveryVerdict)
{
    struct Case {
        HttpListener::Mode mode;
        std::string response;
        RegistrationProgress verdict;
    };
    const Case cases[] = {
        {HttpListener::Mode::Answer, HttpResponse(200, "\001OK"), RegistrationProgress::Accepted},
        {HttpListener::Mode::Answer, HttpResponse(200, "\001NO"), RegistrationProgress::Refused},
        {HttpListener::Mode::Answer, HttpResponse(503, "busy"), RegistrationProgress::TimedOut},
        {HttpListener::Mode::Hold, "", RegistrationProgress::TimedOut},
    };
    // The 1500 ms deadline keeps the two TimedOut cases short.
    Start(1500ms);
    for (const Case& c : cases) {
        listener.SetMode(c.mode, c.response);
        ASSERT_TRUE(manager->BeginRegistration(SampleListing()));
        EXPECT_EQ(PollUntilSettled(*manager), c.verdict) << c.response;
    }
}

TEST(MasterServerManagerLifecycle, StartsOnceAndPostsNothingBeforeStarting)
{
    HttpListener listener;
    MasterServerManager manager(1500ms, [](std::string_view) {});
    EXPECT_FALSE(manager.IsStarted());
    EXPECT_FALSE(manager.RegisterServer(SampleListing()));
    EXPECT_FALSE(manager.BeginRegistration(SampleListing()));
    EXPECT_EQ(manager.PollRegistration(), RegistrationProgress::Idle);

    ASSERT_TRUE(manager.InitMasterServer(MasterAddress{"127.0.0.1", listener.Port()}));
    // A second start fails and leaves the first master address in use.
    EXPECT_FALSE(manager.InitMasterServer(MasterAddress{"127.0.0.1", listener.Port()}));
    EXPECT_TRUE(manager.IsStarted());
    // Starting only records the address; no connection is made until a registration begins.
    EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST(MasterServerManagerLifecycle, FollowsANewMasterAddress)
{
    HttpListener first;
    HttpListener second;
    first.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    second.SetMode(HttpListener::Mode::Answer, HttpResponse(200, "\001OK"));
    MasterServerManager manager(MasterServerManager::kReplyTimeout, [](std::string_view) {});
    ASSERT_TRUE(manager.InitMasterServer(MasterAddress{"127.0.0.1", first.Port()}));
    EXPECT_TRUE(manager.RegisterServer(SampleListing()));
    // Changing the address needs no new InitMasterServer call; the next registration goes to the
    // second listener.
    manager.SetMasterAddress(MasterAddress{"127.0.0.1", second.Port()});
    EXPECT_TRUE(manager.RegisterServer(SampleListing()));
    EXPECT_EQ(first.Requests().size(), 1u);
    ASSERT_EQ(second.Requests().size(), 1u);
    // The Host header follows the new address, port included.
    EXPECT_EQ(second.Requests()[0].Header("Host"), "127.0.0.1:" + std::to_string(second.Port()));
}

}  // namespace
