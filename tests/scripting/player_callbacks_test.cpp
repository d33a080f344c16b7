// The player callbacks, driven by real clients (zublark-bot): admission answers and their order,
// pausing, spawn, chat suppression, disconnection, and the player natives on a real player.
#include <gtest/gtest.h>

#include <memory>

#include "script_server_test.h"

namespace {

#ifdef ZUBLARK_BOT_PATH

// JSON fragments a bot's output must contain for a refused connection and for an admitted one.
const std::vector<std::string> kRefused = {"\"call\":\"RecieveClientConnectionError\"", "\"errorCode\":5"};
const std::vector<std::string> kAdmitted = {"\"call\":\"RecieveClientInfo\""};

class PlayerCallbacks : public ScriptServerTest {
protected:
    // The bots are destroyed before the base teardown runs.
    void TearDown() override {
        bots_.clear();
        ScriptServerTest::TearDown();
    }
    // A new player; kept connected until the end of the test.
    BotProcess& Join(const std::string& name, const std::vector<std::string>& answer) {
        // Each bot lives on the heap, so the reference Join returns stays valid when bots_ grows.
        bots_.push_back(std::make_unique<BotProcess>(directory_, name));
        EXPECT_TRUE(bots_.back()->WaitFor(answer)) << name << "\n" << bots_.back()->Output();
        return *bots_.back();
    }
    // Counts line in the whole server log so far.
    int Logged(const std::string& line) const { return CountLines(server_->Log(), line); }

    std::vector<std::unique_ptr<BotProcess>> bots_;
};

TEST_F(PlayerCallbacks, OnlyANumericZeroRefusesAndLaterScriptsAreNotAsked) {
    directory_.Write("filterscripts/a.nut", TracingScript("a"));
    directory_.Write("filterscripts/b.nut", R"(
function OnPlayerConnect(id, name) { printr("b:OnPlayerConnect " + id + " " + name); if (name == "stop2") return 0; }
)");
    directory_.Write("filterscripts/c.nut", TracingScript("c"));
    Start(R"(
function OnPlayerConnect(id, name)
{
    printr("gm:OnPlayerConnect " + id + " " + name);
    show("gm sees the player", GetPlayerName(id));
    if (name == "zero") return 0;
    if (name == "half") return 0.5;
    if (name == "falsy") return false;
    if (name == "boom") { local t = null; t.x = 1; }
}
)");
    Join("zero", kRefused);
    EXPECT_EQ(Logged("gm:OnPlayerConnect 0 zero"), 1);
    EXPECT_EQ(Logged("gm sees the player=null"), 1);
    EXPECT_EQ(Logged("a:OnPlayerConnect 0 zero"), 0);
    EXPECT_EQ(Logged("Server script has disabled new client."), 1);

    Join("half", kRefused);
    EXPECT_EQ(Logged("a:OnPlayerConnect 0 half"), 0);

    // Order traced for "stop2": the gamemode, then a, then b, which refuses. c is skipped and the
    // refusal is logged.
    Join("stop2", kRefused);
    EXPECT_EQ(MissingInOrder(server_->Log(), {"gm:OnPlayerConnect 0 stop2", "a:OnPlayerConnect 0 stop2",
                                              "b:OnPlayerConnect 0 stop2", "Server script has disabled new client."}),
              "")
        << Joined(server_->Log());
    EXPECT_EQ(Logged("c:OnPlayerConnect 0 stop2"), 0);

    // false admits, and all four scripts are asked in order before the connection is logged.
    Join("falsy", kAdmitted);
    EXPECT_EQ(MissingInOrder(server_->Log(), {"gm:OnPlayerConnect 0 falsy", "a:OnPlayerConnect 0 falsy",
                                              "b:OnPlayerConnect 0 falsy", "c:OnPlayerConnect 0 falsy",
                                              "Player falsy[0] connected"}),
              "")
        << Joined(server_->Log());

    // A run-time error is reported and consents.
    Join("boom", kAdmitted);
    // The error in the gamemode's callback doesn't stop the chain: c is still asked, and boom
    // becomes player 1, with one error report in the log.
    EXPECT_EQ(Logged("c:OnPlayerConnect 1 boom"), 1);
    EXPECT_EQ(Logged("Player boom[1] connected"), 1);
    int reports = 0;
    for (const std::string& line : server_->Log())
        reports += line.find("AN ERROR HAS OCCURED") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1) << Joined(server_->Log());

    // A paused gamemode is not asked; with everything paused nobody is.
    ASSERT_TRUE(server_->Run({"fs_pause 0"}));
    // The player is admitted as player 2 without the paused gamemode being asked; the
    // filterscripts still are.
    Join("zero", kAdmitted);
    EXPECT_EQ(Logged("gm:OnPlayerConnect 2 zero"), 0);
    EXPECT_EQ(Logged("a:OnPlayerConnect 2 zero"), 1);
    ASSERT_TRUE(server_->Run({"fs_pause_all"}));
    // With every script paused no callback can refuse, so stop2 is admitted.
    Join("stop2", kAdmitted);
    EXPECT_EQ(Logged("b:OnPlayerConnect 3 stop2"), 0);
    EXPECT_EQ(Logged("Player stop2[3] connected"), 1);

    // Paused scripts still hear the shut-down.
    bots_.clear();
    // The mark limits the order check to the shut-down. a's and c's GameModeExit calls both come
    // before their FilterScriptExit calls. b prints nothing, since it defines only
    // OnPlayerConnect.
    server_->Mark();
    ASSERT_EQ(server_->Stop(), 0);
    EXPECT_EQ(MissingInOrder(server_->LogSinceMark(), {"a:OnGameModeExit", "c:OnGameModeExit", "a:OnFilterScriptExit",
                                                       "c:OnFilterScriptExit"}),
              "")
        << Joined(server_->Log());
    // The stopped server is released before TearDown.
    server_.reset();
}

// The gamemode adds two player classes and registers commands that show a player's values and
// create a car. Its OnPlayerText returns 0 for any text containing "bad".
TEST_F(PlayerCallbacks, SpawnChatAndDisconnection) {
    directory_.Write("filterscripts/a.nut", TracingScript("a"));
    Start(R"(
function OnGameModeInit()
{
    addPlayerClass(0, 1.0, 2.0, 3.0, 90.0, 0, 0, 0, 0, 0, 0);
    addPlayerClass(105, 4.0, 5.0, 6.0, 180.0, 0, 0, 0, 0, 0, 0);
    RegServerCmd("t_player", "ShowPlayer", "", 0);
    RegServerCmd("t_car", "Car", "", 0);
}
function ShowPlayer(argc)
{
    local id = GetCmdArgInt(1);
    show("name", GetPlayerName(id));
    show("model", GetPlayerModel(id));
    show("angle", GetPlayerAngle(id));
    show("score", GetPlayerScore(id));
    show("health", GetPlayerHealth(id));
    show("armour", GetPlayerArmor(id));
    show("wanted", GetPlayerWantedLevel(id));
}
function Car(argc) { show("car", CreateCar(411, 1.0, 2.0, 3.0, 0.0, 1, 2)); }
function OnPlayerSpawn(id, c) { printr("gm:OnPlayerSpawn " + id + " " + c + " " + typeof c); }
function OnPlayerText(id, text)
{
    printr("gm:OnPlayerText " + id + " " + text);
    if (text.find("bad") != null) return 0;
}
function OnPlayerDisconnect(id) { printr("gm:OnPlayerDisconnect " + id + " " + GetPlayerName(id)); }
)");
    BotProcess& alice = Join("alice", kAdmitted);
    BotProcess& bob = Join("bob", kAdmitted);

    server_->Mark();
    ASSERT_TRUE(server_->Run({"t_player 0"}));
    // Values of a freshly connected player before any update, among them no score, armour or
    // wanted level.
    EXPECT_EQ(MissingInOrder(server_->LogSinceMark(),
                             {"name=string alice", "model=integer -1729980128", "angle=float 0", "score=integer 0",
                              "health=integer 200", "armour=integer 0", "wanted=integer 0"}),
              "")
        << Joined(server_->LogSinceMark());

    // bob seeing the broadcast change shows the server has taken it in before the values are read
    // again.
    alice.Send("health 150 30");
    ASSERT_TRUE(bob.WaitFor({"\"call\":\"RecievePlayerHealthAndArmorChange\"", "\"health\":150"})) << bob.Output();
    server_->Mark();
    ASSERT_TRUE(server_->Run({"t_player 0"}));
    EXPECT_EQ(MissingInOrder(server_->LogSinceMark(), {"health=integer 150", "armour=integer 30"}), "")
        << Joined(server_->LogSinceMark());

    // Class index 1 arrives in OnPlayerSpawn as an integer, and the gamemode is called before the
    // filterscript.
    alice.Send("spawn 1");
    ASSERT_TRUE(bob.WaitFor({"\"call\":\"RecievePlayerSpawn\""})) << bob.Output();
    EXPECT_EQ(MissingInOrder(server_->Log(), {"gm:OnPlayerSpawn 0 1 integer", "a:OnPlayerSpawn 0 1"}), "")
        << Joined(server_->Log());

    alice.Send("chat hello there");
    ASSERT_TRUE(bob.WaitFor({"\"call\":\"RecievePlayerChat\"", "\"text\":\"hello there\""})) << bob.Output();
    EXPECT_EQ(MissingInOrder(server_->Log(), {"gm:OnPlayerText 0 hello there", "a:OnPlayerText 0 hello there"}), "");
    // Suppressed: nobody receives it, and the filterscript after the gamemode is not asked.
    alice.Send("chat bad words");
    // The bot takes its next action only once the previous one has been read.
    ASSERT_TRUE(server_->WaitForLine("gm:OnPlayerText 0 bad words"));
    // Waiting for "after" on both bots gives a relayed "bad words" time to arrive before the
    // counts below.
    alice.Send("chat after");
    ASSERT_TRUE(bob.WaitFor({"\"text\":\"after\""})) << bob.Output() << Joined(server_->Log());
    ASSERT_TRUE(alice.WaitFor({"\"text\":\"after\""})) << alice.Output();
    EXPECT_EQ(bob.Count({"bad words"}), 0);
    EXPECT_EQ(alice.Count({"bad words"}), 0);
    EXPECT_EQ(Logged("gm:OnPlayerText 0 bad words"), 1);
    EXPECT_EQ(Logged("a:OnPlayerText 0 bad words"), 0);

    // A car created by a script reaches every connected player.
    ASSERT_TRUE(server_->Run({"t_car"}));
    // The first car gets id 0, and its second colour, the last CreateCar argument, reaches bob.
    EXPECT_EQ(Logged("car=integer 0"), 1);
    EXPECT_TRUE(bob.WaitFor({"\"call\":\"RecieveNewVehicle\"", "\"color2\":2"})) << bob.Output();
    EXPECT_TRUE(alice.WaitFor({"\"call\":\"RecieveNewVehicle\""})) << alice.Output();

    // With the gamemode paused, its filter no longer applies.
    ASSERT_TRUE(server_->Run({"fs_pause 0"}));
    // While paused, the gamemode is not asked. The filterscript returns nothing, so bob's "bad
    // again" goes through; bob is player 1.
    bob.Send("chat bad again");
    ASSERT_TRUE(alice.WaitFor({"\"text\":\"bad again\""})) << alice.Output();
    EXPECT_EQ(Logged("gm:OnPlayerText 1 bad again"), 0);
    EXPECT_EQ(Logged("a:OnPlayerText 1 bad again"), 1);
    ASSERT_TRUE(server_->Run({"fs_unpause 0"}));

    // The player's name can still be read during OnPlayerDisconnect, and both scripts run before
    // the server logs the disconnection.
    ASSERT_TRUE(alice.Quit());
    ASSERT_TRUE(server_->WaitForLine("Player alice disconnected"));
    EXPECT_EQ(MissingInOrder(server_->Log(), {"gm:OnPlayerDisconnect 0 alice", "a:OnPlayerDisconnect 0",
                                              "Player alice disconnected"}),
              "")
        << Joined(server_->Log());
}

#else
// Without ZUBLARK_BOT_PATH defined, only this test is built, and it skips.
TEST(PlayerCallbacks, NeedsZublarkBot) { GTEST_SKIP() << "zublark-bot was not built"; }
#endif

}  // namespace
