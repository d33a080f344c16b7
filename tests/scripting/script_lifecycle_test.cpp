// Start-up and shut-down of the script host: which scripts load, in which order the callbacks run,
// and what happens to scripts that cannot be loaded.
#include <gtest/gtest.h>

#include "server_process.h"
#include "test_scripts.h"

namespace {

// The expected order is each filterscript's OnFilterScriptInit, then the gamemode's
// OnGameModeInit, then each filterscript's OnGameModeInit, and only then "Started". fs_list shows
// the gamemode as entry 0.
TEST(ScriptLifecycle, StartUpAndShutDownRunTheCallbacksInSlotOrder) {
    ServerDirectory directory;
    directory.WriteConfig("main.nut");
    directory.Write("gamemodes/main.nut", TracingScript("gm"));
    // Loaded sorted by name: a.nut takes slot 1, b.nut slot 2; the others are skipped silently.
    directory.Write("filterscripts/b.nut", TracingScript("b"));
    directory.Write("filterscripts/a.nut", TracingScript("a"));
    directory.Write("filterscripts/readme.txt", "not a script");
    // The upper-case extension and the directory named folder.nut are expected not to load, just
    // like readme.txt.
    directory.Write("filterscripts/SHOUT.NUT", TracingScript("shout"));
    directory.Write("filterscripts/folder.nut/inner.nut", TracingScript("inner"));

    ServerProcess server(directory);
    ASSERT_TRUE(server.WaitStarted()) << server.Output();
    ASSERT_TRUE(server.Run({"fs_list"}));
    EXPECT_EQ(MissingInOrder(server.Log(), {"a:OnFilterScriptInit", "b:OnFilterScriptInit", "gm:OnGameModeInit",
                                            "a:OnGameModeInit", "b:OnGameModeInit", "Started",
                                            "Loaded filterscripts:", "---------------------",
                                            "0 \"Untitled script\" (0.0.0.0) by Unnamed author",
                                            "1 \"Untitled script\" (0.0.0.0) by Unnamed author",
                                            "2 \"Untitled script\" (0.0.0.0) by Unnamed author",
                                            "---------------------"}),
              "")
        << Joined(server.Log());
    // Only entries 0 to 2 are listed, so neither SHOUT.NUT nor folder.nut took slot 3.
    EXPECT_EQ(CountLines(server.Log(), "3 \"Untitled script\" (0.0.0.0) by Unnamed author"), 0);
    EXPECT_EQ(CountLines(server.Log(), "shout:OnFilterScriptInit"), 0);

    // A filterscript loaded later hears only of itself; the gamemode hears nothing of it.
    directory.Write("filterscripts/late.nut", TracingScript("late"));
    ASSERT_TRUE(server.Run({"fs_load late.nut"}));
    EXPECT_EQ(CountLines(server.Log(), "late:OnFilterScriptInit"), 1);
    EXPECT_EQ(CountLines(server.Log(), "late:OnGameModeInit"), 0);
    EXPECT_EQ(CountLines(server.Log(), "gm:OnFilterScriptInit"), 0);

    // The mark restricts the order check to lines logged during shut-down.
    server.Mark();
    ASSERT_EQ(server.Stop(), 0) << server.Output();
    // The gamemode's OnGameModeExit runs first, then every filterscript's OnGameModeExit in slot
    // order, and only then their OnFilterScriptExit calls.
    EXPECT_EQ(MissingInOrder(server.LogSinceMark(),
                             {"gm:OnGameModeExit", "a:OnGameModeExit", "b:OnGameModeExit", "late:OnGameModeExit",
                              "a:OnFilterScriptExit", "b:OnFilterScriptExit", "late:OnFilterScriptExit"}),
              "")
        << Joined(server.Log());
    EXPECT_EQ(CountLines(server.Log(), "gm:OnFilterScriptExit"), 0);
    // This is counted over the whole log, so a second OnGameModeExit to the same script would fail
    // it.
    EXPECT_EQ(CountLines(server.Log(), "a:OnGameModeExit"), 1);
}

TEST(ScriptLifecycle, WithoutAGamemodeStartUpFails) {
    struct Case {
        const char* name;
        const char* gamemodeSetting;  // "" leaves host_gamemode unassigned
        const char* gamemodeFile;     // written to gamemodes/main.nut unless null
        const char* expectedLine;     // besides "Can't load gamemode."
    };
    // Case by case: no host_gamemode line; a name whose file does not exist; an existing file that
    // is not .nut; a compile error; a run-time error in top-level code, which must also print a
    // call stack.
    const Case cases[] = {
        {"never assigned", "", "function OnGameModeInit() {}", nullptr},
        {"missing file", "other.nut", "function OnGameModeInit() {}", nullptr},
        {"not a nut file", "main.txt", nullptr, nullptr},
        {"syntax error", "main.nut", "function OnGameModeInit( {}", nullptr},
        {"error in top-level code", "main.nut", "local x = null; x.call();", "CALLSTACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDirectory directory;
        directory.WriteConfig(c.gamemodeSetting);
        if (c.gamemodeFile) directory.Write("gamemodes/main.nut", c.gamemodeFile);
        // main.txt is written in every case, so the "not a nut file" case fails on its extension
        // and not on a missing file.
        directory.Write("gamemodes/main.txt", "function OnGameModeInit() {}");
        // Loaded before the gamemode failed; the program-exit clean-up still unloads it.
        directory.Write("filterscripts/early.nut", TracingScript("early"));
        ServerProcess server(directory);
        // Exit code 1 is expected on every path where the gamemode fails.
        EXPECT_EQ(server.WaitExit(), 1) << server.Output();
        const auto log = server.Log();
        EXPECT_EQ(MissingInOrder(log, {"early:OnFilterScriptInit", "Can't load gamemode.", "early:OnFilterScriptExit"}),
                  "")
            << Joined(log);
        EXPECT_EQ(CountLines(log, "Started"), 0);
        if (c.expectedLine) {
            EXPECT_NE(FindLine(log, c.expectedLine), -1) << Joined(log);
        }
    }
}

TEST(ScriptLifecycle, ACompileErrorIsPrintedAndLeavesTheSlotEmpty) {
    ServerDirectory directory;
    directory.WriteConfig("main.nut");
    directory.Write("gamemodes/main.nut", "function OnGameModeInit() { SetScriptName(\"main\"); }");
    // The bad expression is on the second line of the file, which the expected error text reports
    // as "line = (2)".
    directory.Write("filterscripts/broken.nut", "function OnFilterScriptInit() {\n  local x = ;\n}\n");
    ServerProcess server(directory);
    ASSERT_TRUE(server.WaitStarted()) << server.Output();
    ASSERT_TRUE(server.Run({"fs_load broken.nut", "fs_list"}));
    const auto log = server.Log();
    bool reported = false;
    for (const std::string& line : log)
        reported |= line.find("filterscripts/broken.nut line = (2)") != std::string::npos &&
                    line.find(": error ") != std::string::npos;
    EXPECT_TRUE(reported) << Joined(log);
    // After the failed load, fs_list shows only entry 0, which SetScriptName named "main".
    EXPECT_EQ(MissingInOrder(log, {"Unable to load filterscript \"broken.nut\"", "Loaded filterscripts:",
                                   "---------------------", "0 \"main\" (0.0.0.0) by Unnamed author",
                                   "---------------------"}),
              "")
        << Joined(log);
    // Slot 1 stayed free: the next load takes it.
    directory.Write("filterscripts/good.nut", "");
    // Even an empty script loads, and it takes slot 1, which the broken script left free.
    ASSERT_TRUE(server.Run({"fs_load good.nut", "fs_list"}));
    EXPECT_NE(FindLine(server.Log(), "1 \"Untitled script\" (0.0.0.0) by Unnamed author"), -1);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ScriptLifecycle, ARunTimeErrorInACallbackIsPrintedOncePerCallAndConsents) {
    ServerDirectory directory;
    directory.WriteConfig("main.nut");
    directory.Write("gamemodes/main.nut", R"(
calls <- 0;
function OnGameModeInit() { RegServerCmd("fail_now", "FailNow", "", 0); }
function FailNow(argc) { calls++; printr("before " + calls); local t = {}; t.missing.call(); printr("never"); }
)");
    ServerProcess server(directory);
    ASSERT_TRUE(server.WaitStarted()) << server.Output();
    // Three calls fail the same way. Each must log its "before N" line, stop at the error without
    // reaching "never", and print exactly one error report, three in all. The server must still
    // exit with 0.
    ASSERT_TRUE(server.Run({"fail_now", "fail_now", "fail_now"}));
    const auto log = server.Log();
    EXPECT_EQ(MissingInOrder(log, {"before 1", "before 2", "before 3"}), "") << Joined(log);
    EXPECT_EQ(CountLines(log, "never"), 0);
    int reports = 0;
    for (const std::string& line : log) reports += line.find("AN ERROR HAS OCCURED") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 3) << Joined(log);
    EXPECT_NE(FindLine(log, "CALLSTACK"), -1) << Joined(log);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
