// Natives 20 to 28: script console commands, their arguments, printr and ServerCommand.
#include <gtest/gtest.h>

#include "script_server_test.h"

namespace {

using CommandNatives = ScriptServerTest;

// Each show() logs "label=type value", so every expected line checks a result and its kind
// together.
TEST_F(CommandNatives, ArgumentsAreReadThroughTheNatives) {
    Start(R"(
function OnGameModeInit() { RegServerCmd("t_args", "Args", "shows its arguments", 0); }
function Args(argc)
{
    show("argc", argc);
    show("count", GetCmdArgs());
    show("rest", GetCmdArgsAsString());
    show("name", GetCmdArgString(0));
    show("name by 256", GetCmdArgString(256));
    show("int 1", GetCmdArgInt(1));
    show("int 2", GetCmdArgInt(2));
    show("float 1", GetCmdArgFloat(1));
    show("float 2", GetCmdArgFloat(2));
    show("type 1", GetCmdArgType(1));
    show("type 2", GetCmdArgType(2));
    show("type 3", GetCmdArgType(3));
    show("string 3", GetCmdArgString(3));
    show("string 4", GetCmdArgString(4));
    show("type 4", GetCmdArgType(4));
    show("no number", GetCmdArgString());
}
)");
    // Traced for "t_args 5 5.0 x": argc and GetCmdArgs give 3, leaving the command name out.
    // Indices 0 and 256 both give that name. "5" reads only as an integer and "5.0" only as a
    // float; the other native gives null. GetCmdArgType gives 1, 0 and 2 for the integer, float
    // and text. Index 4, past the last argument, and a call with no index give null.
    EXPECT_EQ(Lines("t_args 5 5.0 x"),
              (std::vector<std::string>{"argc=integer 3", "count=integer 3", "rest=string 5 5.0 x",
                                        "name=string t_args", "name by 256=string t_args", "int 1=integer 5",
                                        "int 2=null", "float 1=null", "float 2=float 5", "type 1=integer 1",
                                        "type 2=integer 0", "type 3=integer 2", "string 3=string x", "string 4=null",
                                        "type 4=null", "no number=null"}));
    // With no arguments the counts are 0, and GetCmdArgsAsString gives null rather than an empty
    // string.
    const auto alone = Lines("t_args");
    EXPECT_EQ(MissingInOrder(alone, {"argc=integer 0", "count=integer 0", "rest=null", "name=string t_args",
                                     "int 1=null", "type 1=null", "string 4=null"}),
              "")
        << Joined(alone);
    // A lone "-" counts as one argument, reads as integer 0 and is typed as an integer.
    const auto dash = Lines("t_args -");
    EXPECT_EQ(MissingInOrder(dash, {"argc=integer 1", "int 1=integer 0", "type 1=integer 1"}), "") << Joined(dash);
}

// Outside any command the argument natives give 0 or null. Inside t_nested, ServerCommand runs its
// line at once, between the two shows. Afterwards GetCmdArgs reports 0 instead of the outer
// command's 1.
TEST_F(CommandNatives, OutsideACommandThereAreNoArguments) {
    Start(R"(
function OnGameModeInit()
{
    show("count", GetCmdArgs());
    show("rest", GetCmdArgsAsString());
    show("name", GetCmdArgString(0));
    RegServerCmd("t_nested", "Nested", "", 0);
}
function Nested(argc)
{
    show("before", GetCmdArgString(1));
    ServerCommand("echo inner");
    show("after", GetCmdArgs());
}
)");
    EXPECT_EQ(MissingInOrder(server_->Log(), {"count=integer 0", "rest=null", "name=null"}), "")
        << Joined(server_->Log());
    EXPECT_EQ(Lines("t_nested one"),
              (std::vector<std::string>{"before=string one", "inner", "after=integer 0"}));
}

// The filterscript and the gamemode both register t_dup, so one call prints four lines. The other
// registrations try a function that doesn't exist, an existing server variable's name, a missing
// flags argument and float flags.
TEST_F(CommandNatives, EveryRegistrationRunsItsFunction) {
    directory_.Write("filterscripts/fs.nut", R"(
function OnFilterScriptInit()
{
    RegServerCmd("t_dup", "Dup", "", 0);
    RegServerCmd("t_fs", "Fs", "", 0);
}
function Dup(argc) { printr("fs dup " + argc); }
function Fs(argc) { printr("fs command"); }
)");
    Start(R"(
function OnGameModeInit()
{
    RegServerCmd("t_dup", "Dup", "", 0);
    RegServerCmd("t_typo", "Dupp", "", 0);
    RegServerCmd("sv_port", "Dup", "", 0);
    RegServerCmd("t_missing", "Dup", "");
    RegServerCmd("t_flags_float", "Dup", "", 1.5);
}
function Dup(argc) { printr("gm dup " + argc); }
)");
    // Two ConCommands under t_dup, each serving both bindings.
    EXPECT_EQ(Lines("t_dup a b"), (std::vector<std::string>{"fs dup 2", "gm dup 2", "fs dup 2", "gm dup 2"}));
    // A command bound to a missing function still exists, since it isn't reported as unknown, but
    // it prints nothing.
    EXPECT_EQ(Lines("t_typo"), std::vector<std::string>{});
    // With only three arguments RegServerCmd creates no command.
    EXPECT_EQ(Lines("t_missing"), std::vector<std::string>{"Unknown command \"t_missing\""});
    EXPECT_EQ(Lines("t_flags_float"), (std::vector<std::string>{"gm dup 0"}));
    // Registering over sv_port keeps the variable: two lines come back, and the first, checked as
    // a prefix by rfind at position 0, is the variable's value.
    const auto port = Lines("sv_port");
    ASSERT_EQ(port.size(), 2u) << Joined(port);
    EXPECT_EQ(port[0].rfind("\"sv_port\" = ", 0), 0u) << port[0];
    // A paused script's commands still run.
    Lines("fs_pause_all");
    EXPECT_EQ(Lines("t_fs"), std::vector<std::string>{"fs command"});
    // Unloading the filterscript takes its command away, the gamemode's stays.
    Lines("fs_unload 1");
    EXPECT_EQ(Lines("t_fs"), std::vector<std::string>{"Unknown command \"t_fs\""});
    EXPECT_EQ(Lines("t_dup"), std::vector<std::string>{"gm dup 0"});
}

// Three single reloads and one reload of all each run OnFilterScriptInit again, yet t_reloaded
// prints "run" once, so no reload here leaves a second registration behind.
TEST_F(CommandNatives, AReloadedScriptHasItsCommandExactlyOnce) {
    directory_.Write("filterscripts/fs.nut", R"(
loads <- 0;
function OnFilterScriptInit() { RegServerCmd("t_reloaded", "Run", "", 0); }
function Run(argc) { printr("run"); }
)");
    Start("");
    for (int reload = 0; reload < 3; ++reload) {
        Lines("fs_reload 1");
        EXPECT_EQ(Lines("t_reloaded"), std::vector<std::string>{"run"});
    }
    Lines("fs_reload_all");
    EXPECT_EQ(Lines("t_reloaded"), std::vector<std::string>{"run"});
    Lines("fs_unload 1");
    EXPECT_EQ(Lines("t_reloaded"), std::vector<std::string>{"Unknown command \"t_reloaded\""});
}

// The expected list is exact, so any extra output fails it. printr prints its text verbatim with
// no format expansion, prints nothing for a number or for no argument, and keeps a 3000-character
// text whole. ServerCommand runs its line before returning, and ServerCommand(5) prints nothing.
TEST_F(CommandNatives, PrintrAndServerCommand) {
    Start(R"(
function OnGameModeInit() { RegServerCmd("t_out", "Out", "", 0); }
function Out(argc)
{
    printr("100%s sure %d %%");
    printr(5);
    printr();
    local long = "";
    for (local i = 0; i < 300; i++) long += "0123456789";
    printr(long);
    ServerCommand("echo ran first");
    printr("after");
    ServerCommand(5);
    ServerCommand("fs_list");
    print("plain print");
}
)");
    // The same 300 repetitions of ten digits that the script builds.
    const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "0123456789";
        return text;
    }();
    EXPECT_EQ(Lines("t_out"),
              (std::vector<std::string>{"100%s sure %d %%", longText, "ran first", "after", "Loaded filterscripts:",
                                        "---------------------", "0 \"Untitled script\" (0.0.0.0) by Unnamed author",
                                        "---------------------", "plain print"}));
}

}  // namespace
