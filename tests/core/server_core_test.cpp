// The server core in this process: start-up, the 38 server symbols and their
// handles, the settings copies kept by change callbacks, and the ways the
// loop ends.
#include <gtest/gtest.h>

#include "console/handle_table.h"
#include "core/server_core.h"
#include "recording_front_end.h"
#include "temp_directory.h"

namespace {

class ServerCoreTest : public ::testing::Test {
protected:
    // A raw pointer to the front end is kept before ownership moves to gServerCore, so tests can
    // read Title(); it stays valid while the core holds the front end.
    ServerCoreTest() {
        directory.Enter();
        auto frontEnd = std::make_unique<RecordingFrontEnd>(shown);
        frontEnd_ = frontEnd.get();
        gServerCore.SetFrontEnd(std::move(frontEnd));
    }
    ~ServerCoreTest() override {
        // Shutdown runs while the recording front end is still installed; the front end is removed
        // afterwards, before `shown` is destroyed.
        gServerCore.Shutdown();
        gServerCore.SetFrontEnd(nullptr);
    }
    // Starts with a cfg file (port 0: any free port) and no gamemode.
    void Start(const std::string& cfg) {
        // "sv_port 0" comes first, so the caller's cfg text can override it.
        directory.Write("cfg/server.cfg", "sv_port 0\n" + cfg);
        // Must be called before Init, which otherwise fails without a gamemode, as the first test
        // shows.
        gServerCore.AllowRunningWithoutGamemode();
        // An ASSERT inside this helper only returns from Start; the calling test continues even if
        // Init failed.
        ASSERT_TRUE(gServerCore.Init());
    }
    // `shown` is cleared first, so the returned vector holds only the output of this one line.
    std::vector<std::string> Run(const std::string& line) {
        shown.clear();
        gConsoleRegistry.ExecuteLine(line);
        return shown;
    }

    TempDirectory directory;
    std::vector<std::string> shown;
    RecordingFrontEnd* frontEnd_ = nullptr;
};

TEST_F(ServerCoreTest, WithoutConfigurationOrGamemodeStartUpFails) {
    // No Start call here: the fresh directory has no cfg/server.cfg.
    EXPECT_FALSE(gServerCore.Init());
    // At least three lines: the banner, the exec failure and, last, the gamemode failure.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_NE(shown.front().find("ZUBLARK"), std::string::npos);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Couldn't exec server.cfg"), shown.end());
    EXPECT_EQ(shown.back(), "Can't load gamemode.");
    EXPECT_FALSE(gServerCore.IsRunning());
    // The title is set to the banner even though start-up fails.
    EXPECT_EQ(frontEnd_->Title(), "ZUBLARK");
}

TEST_F(ServerCoreTest, ServerSymbolsHoldHandles0To37InTableOrder) {
    Start("");
    // Position in the vector is the handle, 0 through 37; the second value is the TypeAt result
    // expected for that handle.
    const std::vector<std::pair<const char*, std::uint16_t>> expected = {
        {"alias", 1}, {"cvarlist", 1}, {"developer", 0}, {"echo", 1}, {"exec", 1},
        {"find", 1}, {"help", 1}, {"exit", 1}, {"fs_list", 1}, {"fs_load", 1},
        {"fs_load_all", 1}, {"fs_pause", 1}, {"fs_pause_all", 1}, {"fs_reload", 1},
        {"fs_reload_all", 1}, {"fs_unload", 1}, {"fs_unload_all", 1}, {"fs_unpause", 1},
        {"fs_unpause_all", 1}, {"host_gamemode", 0}, {"hostname", 0}, {"plugin_list", 1},
        {"plugin_load", 1}, {"plugin_load_all", 1}, {"plugin_pause", 1},
        {"plugin_pause_all", 1}, {"plugin_reload", 1}, {"plugin_reload_all", 1},
        {"plugin_unload", 1}, {"plugin_unload_all", 1}, {"plugin_unpause", 1},
        {"plugin_unpause_all", 1}, {"quit", 1}, {"rcon_password", 0},
        {"sv_componentselect", 0}, {"sv_lan", 0}, {"sv_password", 0}, {"sv_port", 0}};
    for (SymbolHandle handle = 0; handle < 38; ++handle) {
        const ConsoleSymbol* symbol = gHandleTable.SymbolAt(handle);
        ASSERT_NE(symbol, nullptr) << handle;
        EXPECT_EQ(symbol->Name(), expected[handle].first) << handle;
        EXPECT_EQ(gHandleTable.TypeAt(handle), expected[handle].second) << handle;
        // Each of the 38 symbols is owned by the server module alone and has no flags set.
        EXPECT_EQ(gHandleTable.OwnersOf(handle), std::vector<ModuleIndex>{kServerModule});
        EXPECT_EQ(symbol->Flags(), 0);
    }
    // The first symbol of a script gets the next handle.
    ConVar* scripted = gConsoleRegistry.RegisterIntConVar("scripted", 0, "", 0, false, 0, false, 0);
    // Once the 38 server handles are taken, the first script registration gets 38.
    EXPECT_EQ(gHandleTable.RegisterHandle(kFirstScriptModule, kConVarHandleType, scripted), 38);
    // Help texts as the console shows them, including the shared exit/quit one.
    EXPECT_EQ(Run("help quit"), std::vector<std::string>{"\"quit\"\n - Exit the engine."});
    EXPECT_EQ(Run("help plugin_unload"),
              std::vector<std::string>{"\"plugin_unload\"\n - fs_unload <index> : unloads a plugin"});
    // The help line shows the current value "0" from Start, the default 7777 and the range 0 to
    // 65535.
    EXPECT_EQ(Run("help sv_port"),
              std::vector<std::string>{
                  "\"sv_port\" = \"0\" ( def. \"7777\" ) min. 0 max. 65535\n - Server port."});
}

TEST_F(ServerCoreTest, SettingsCopiesFollowTheirVariables) {
    // The kept copies already hold defaults before Init: port 7777, LAN on, no hostname.
    EXPECT_EQ(gServerCore.Port(), 7777);
    EXPECT_TRUE(gServerCore.IsLan());
    EXPECT_FALSE(gServerCore.Hostname().has_value());
    Start("hostname \"Test 100% Host\"\nsv_password secret\nhost_gamemode freeroam\n"
          "rcon_password admin\n");
    EXPECT_EQ(gServerCore.Port(), 0);
    EXPECT_EQ(gServerCore.Hostname(), "Test 100% Host");
    EXPECT_EQ(gServerCore.GamemodeSetting(), "freeroam");
    EXPECT_EQ(gServerCore.RconPassword(), "admin");
    EXPECT_TRUE(gServerCore.IsPasswordSet());
    // MaxPlayers reads 32 although the cfg never sets it.
    EXPECT_EQ(gServerCore.MaxPlayers(), 32);
    EXPECT_TRUE(gServerCore.IsRunning());

    // Pairs a console line with a check on the kept copy; capture-less lambdas convert to the
    // function pointer.
    struct Step {
        const char* line;
        bool (*check)();
    };
    const Step steps[] = {
        {"sv_port 70000", [] { return gServerCore.Port() == 65535; }},
        {"sv_port 1.5", [] { return gServerCore.Port() == 65535; }},
        {"sv_port 1234", [] { return gServerCore.Port() == 1234; }},
        {"sv_password \"\"", [] { return !gServerCore.IsPasswordSet(); }},
        {"sv_password again", [] { return gServerCore.IsPasswordSet(); }},
        {"hostname 123", [] { return gServerCore.Hostname() == "123"; }},
        {"hostname Two words", [] { return gServerCore.Hostname() == "Two words"; }},
        {"sv_lan 0", [] { return !gServerCore.IsLan(); }},
        {"sv_lan 5", [] { return gServerCore.IsLan(); }},
        {"sv_componentselect 1", [] { return gServerCore.ComponentSelect(); }},
        {"sv_componentselect 0", [] { return !gServerCore.ComponentSelect(); }},
    };
    // Each check runs right after its own line, so a failure names the line that caused it.
    for (const Step& step : steps) {
        gConsoleRegistry.ExecuteLine(step.line);
        EXPECT_TRUE(step.check()) << step.line;
    }
    // The enableComponentSelect native goes through the kept variable.
    ASSERT_NE(gServerCore.ComponentSelectConVar(), nullptr);
    // Setting the variable through its pointer, not the console, also updates the kept copy.
    gServerCore.ComponentSelectConVar()->SetInt(1);
    EXPECT_TRUE(gServerCore.ComponentSelect());
}

struct StopCase {
    const char* label;
    void (*stop)();
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }

// Reuses ServerCoreTest's setup and teardown and adds the StopCase parameter.
class ServerCoreStopTest : public ServerCoreTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServerCoreStopTest, EndsTheLoopOnlyAfterTheTick) {
    Start("");
    ASSERT_TRUE(gServerCore.IsRunning());
    // Each stop only requests the end: the loop is still running until Tick processes the request.
    GetParam().stop();
    gServerCore.Tick();
    EXPECT_FALSE(gServerCore.IsRunning());
    // "Started" was shown during Start, before the stop.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Started"), shown.end());
}

INSTANTIATE_TEST_SUITE_P(
    ExitQuitSignal, ServerCoreStopTest,
    ::testing::Values(StopCase{"exit", [] { gConsoleRegistry.ExecuteLine("exit now"); }},
                      StopCase{"quit", [] { gConsoleRegistry.ExecuteLine("quit"); }},
                      StopCase{"signal", [] { gServerCore.RequestStop(); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
