// Natives 1 to 19: script information and console variables, with their results and failure values.
#include <gtest/gtest.h>

#include "script_server_test.h"

namespace {

// Runs `body` in the gamemode's OnGameModeInit, after the top-level code `topLevel`.
class ConVarNatives : public ScriptServerTest {
protected:
    // topLevel becomes the script's top-level code ahead of the function. The newline in front of
    // the function keeps a topLevel without a trailing newline from running into it.
    void StartWith(const std::string& body, const std::string& topLevel = "") {
        Start(topLevel + "\nfunction OnGameModeInit()\n{\n" + body + "\n}\n");
    }
};

// The first variable a script creates is expected to get handle 38. A variable takes the kind of
// its default, and a getter of another kind gives null, e.g. GetConVarFloat on the integer t_int.
// A boolean or missing default creates nothing and gives null. A name already taken by a script
// variable, server variable or command gives -1, and so does a missing name or one that is not
// text.
TEST_F(ConVarNatives, CreateConVarTakesTheTypeOfTheDefault) {
    StartWith(R"(
    local i = CreateConVar("t_int", 5, "an integer");
    show("int handle", i);
    show("int value", GetConVarInt(i));
    show("int as float", GetConVarFloat(i));
    local f = CreateConVar("t_float", 5.0);
    show("float value", GetConVarFloat(f));
    show("float as int", GetConVarInt(f));
    local f2 = CreateConVar("t_float2", 1.5);
    show("float as text", GetConVarString(f2));
    local s = CreateConVar("t_text", "fast");
    show("text value", GetConVarString(s));
    show("bool default", CreateConVar("t_bool", true));
    show("no default", CreateConVar("t_none"));
    show("duplicate", CreateConVar("t_int", 1));
    show("server variable", CreateConVar("sv_port", 1));
    show("command name", CreateConVar("fs_list", 1));
    show("no arguments", CreateConVar());
    show("name not text", CreateConVar(5, 5));
    show("name of", GetConVarName(i));
    show("flags", GetConVarFlags(i));
    show("set flags", SetConVarFlags(i, 7));
    show("flags now", GetConVarFlags(i));
    show("set int", SetConVarInt(i, 9));
    show("reset", ResetConVar(i));
    show("after reset", GetConVarInt(i));
    show("set text", SetConVarString(i, "abc"));
    show("int of text", GetConVarInt(i));
    show("text of text", GetConVarString(i));
    show("set float", SetConVarFloat(f, 2.5));
    show("float now", GetConVarFloat(f));
    show("set int wrong kind", SetConVarInt(i, "x"));
    show("missing value", SetConVarInt(i));
)");
    // A float shows as text with six decimals, so 1.5 becomes "1.500000". After SetConVarString(i,
    // "abc") the integer variable reads as text, and GetConVarInt gives null. SetConVarInt with a
    // text value or with no value returns false.
    EXPECT_EQ(Missing({"int handle=integer 38", "int value=integer 5", "int as float=null", "float value=float 5",
                       "float as int=null", "float as text=string 1.500000", "text value=string fast",
                       "bool default=null", "no default=null", "duplicate=integer -1", "server variable=integer -1",
                       "command name=integer -1", "no arguments=integer -1", "name not text=integer -1",
                       "name of=string t_int", "flags=integer 0", "set flags=bool true", "flags now=integer 7",
                       "set int=bool true", "reset=bool true", "after reset=integer 5", "set text=bool true",
                       "int of text=null", "text of text=string abc", "set float=bool true", "float now=float 2.5",
                       "set int wrong kind=bool false", "missing value=bool false"}),
              "")
        << Joined(server_->Log());
    // The variables are real console variables.
    server_->Mark();
    // Mark sets where LogSinceMark starts, so the lookup sees only this command's output. Typing a
    // variable's name prints its value with its default.
    ASSERT_TRUE(server_->Run({"t_text"}));
    EXPECT_NE(FindLine(server_->LogSinceMark(), "\"t_text\" = \"fast\"  ( def. \"fast\" )"), -1)
        << Joined(server_->LogSinceMark());
    // t_bool was never created, because a boolean default gives null.
    ASSERT_TRUE(server_->Run({"t_bool"}));
    EXPECT_NE(FindLine(server_->Log(), "Unknown command \"t_bool\""), -1);
}

// Bounds follow the flags as pairs of a has-bound boolean and a value: lower first, then upper.
TEST_F(ConVarNatives, BoundsAreCreatedReadAndChanged) {
    StartWith(R"(
    local h = CreateConVar("t_bounded", 3, "bounded", 0, true, 1, true, 10);
    show("lower", GetConVarBoundInt(h, 0));
    show("upper", GetConVarBoundInt(h, 1));
    show("upper by 7", GetConVarBoundInt(h, 7));
    show("float bound of int", GetConVarBoundFloat(h, 0));
    show("clamp", SetConVarInt(h, 70));
    show("clamped", GetConVarInt(h));
    show("float refused", SetConVarFloat(h, 1.5));
    show("text refused", SetConVarString(h, "x"));
    show("remove lower", SetConVarBoundInt(h, 0, false, 0));
    show("lower gone", GetConVarBoundInt(h, 0));
    show("lower above default", SetConVarBoundInt(h, 0, true, 5));
    show("lower below default", SetConVarBoundInt(h, 0, true, 2));
    show("lower again", GetConVarBoundInt(h, 0));
    show("which 7", SetConVarBoundInt(h, 7, true, 2));
    show("float bound on int", SetConVarBoundFloat(h, 0, true, 1.0));
    show("set is not a boolean", SetConVarBoundInt(h, 0, 1, 2));
    local n = CreateConVar("t_has_min_int", 3, "", 0, 1, 1, true, 10);
    show("has-minimum 1", GetConVarBoundInt(n, 0));
    show("has-maximum true", GetConVarBoundInt(n, 1));
    local f = CreateConVar("t_fbounded", 0.5, "", 0, true, 0.0, true, 1);
    show("float upper", GetConVarBoundFloat(f, 1));
    show("float clamp", SetConVarFloat(f, 3.0));
    show("float clamped", GetConVarFloat(f));
    show("float lower", SetConVarBoundFloat(f, 0, true, 0.25));
    show("float lower now", GetConVarBoundFloat(f, 0));
    show("text ignores bounds", GetConVarString(CreateConVar("t_tbounded", "x", "", 0, true, 1, true, 2)));
)");
    // Traced: SetConVarInt(h, 70) with bounds 1..10 returns true and stores 10. Float and text
    // values are refused on an integer variable. A removed lower bound reads as null. A new lower
    // bound of 5, above the default 3, is refused, and 2 is accepted. Index 7 acts as the upper
    // bound. A has-bound given as integer 1 instead of a boolean leaves the bound unset on
    // creation and makes SetConVarBoundInt return false. A text variable ignores its bounds.
    EXPECT_EQ(Missing({"lower=integer 1", "upper=integer 10", "upper by 7=integer 10", "float bound of int=null",
                       "clamp=bool true", "clamped=integer 10", "float refused=bool false", "text refused=bool false",
                       "remove lower=bool true", "lower gone=null", "lower above default=bool false",
                       "lower below default=bool true", "lower again=integer 2", "which 7=bool true",
                       "float bound on int=bool false", "set is not a boolean=bool false", "has-minimum 1=null",
                       "has-maximum true=integer 10", "float upper=float 1", "float clamp=bool true",
                       "float clamped=float 1", "float lower=bool true", "float lower now=float 0.25", "text ignores bounds=string x"}),
              "")
        << Joined(server_->Log());
}

// In top-level code CreateConVar and FindConVar give -1, ResetConVar gives the integer -1 rather
// than a boolean, GetConVarName gives null, and SetScriptName has no effect. So t_late, created in
// OnGameModeInit, still gets the first handle, 38.
TEST_F(ConVarNatives, NativesNeedAReadyCaller) {
    StartWith(R"(
    show("handle in init", CreateConVar("t_late", 1));
    show("early handle", early);
    SetScriptName("Named");
    SetScriptName(5);
    SetScriptVersion("9.9");
    SetScriptAuthor("someone");
)",
          R"(
early <- CreateConVar("t_early", 1);
show("find early", FindConVar("sv_port"));
show("reset early", ResetConVar(0));
show("get early", GetConVarName(20));
SetScriptName("Too early");
)");
    EXPECT_EQ(Missing({"find early=integer -1", "reset early=integer -1", "get early=null", "handle in init=integer 38",
                       "early handle=integer -1"}),
              "")
        << Joined(server_->Log());
    // t_early was never created. The list shows the name, version and author set in
    // OnGameModeInit; SetScriptName(5) left "Named" in place.
    ASSERT_TRUE(server_->Run({"t_early", "fs_list"}));
    EXPECT_NE(FindLine(server_->Log(), "Unknown command \"t_early\""), -1);
    EXPECT_NE(FindLine(server_->Log(), "0 \"Named\" (9.9) by someone"), -1) << Joined(server_->Log());
}

// The gamemode can't use a handle it has neither created nor found. sv_port's 37, the command at 0
// and the filterscript's 38 give null, and setting or resetting them returns false. Once
// FindConVar has returned 37, reading through it gives the port, and the float handle 37.9 is
// taken as 37. FindConVar is case-sensitive and gives -1 for a name that is not text.
TEST_F(ConVarNatives, HandlesBelongToTheirModules) {
    directory_.Write("filterscripts/other.nut", R"(
function OnFilterScriptInit() { ::mine <- CreateConVar("other_var", 1); RegServerCmd("other_read", "Read", "", 0); }
function Read(argc) { printr("other reads " + GetConVarInt(mine)); }
)");
    StartWith(R"(
    show("server handle", GetConVarInt(37));
    show("alias command handle", GetConVarName(0));
    show("reset not owned", ResetConVar(37));
    show("other's handle", GetConVarInt(38));
    show("set other's", SetConVarInt(38, 5));
    local p = FindConVar("sv_port");
    show("found sv_port", p);
    show("port", GetConVarInt(p));
    show("port as float", GetConVarFloat(p));
    show("hostname", FindConVar("hostname"));
    show("no such", FindConVar("nosuch"));
    show("case matters", FindConVar("SV_PORT"));
    show("not text", FindConVar(37));
    show("handle as float", GetConVarInt(37.9));
)");
    // The port the test directory was set up with, which sv_port must report.
    const std::string port = std::to_string(directory_.Port());
    EXPECT_EQ(Missing({"server handle=null", "alias command handle=null", "reset not owned=bool false", "other's handle=null",
                       "set other's=bool false", "found sv_port=integer 37", "port=integer " + port,
                       "port as float=null", "hostname=integer 20", "no such=integer -1", "case matters=integer -1",
                       "not text=integer -1", "handle as float=integer " + port}),
              "")
        << Joined(server_->Log());
    // other_var keeps its default 1, since the gamemode could not change it.
    ASSERT_TRUE(server_->Run({"other_read"}));
    EXPECT_NE(FindLine(server_->Log(), "other reads 1"), -1);
}

// Script a creates shared_var, and b finds it along with sv_port. After a (index 1) is unloaded,
// shared_var still answers with 42 and b still reads it. Once b (index 2) is gone too, shared_var
// no longer exists, while the server variable sv_port stays.
TEST_F(ConVarNatives, VariablesAreSharedAndReleasedWithTheirScripts) {
    directory_.Write("filterscripts/a.nut", R"(
function OnFilterScriptInit() { ::h <- CreateConVar("shared_var", 42); printr("a created " + h); }
)");
    directory_.Write("filterscripts/b.nut", R"(
function OnFilterScriptInit()
{
    ::h <- FindConVar("shared_var");
    ::port <- FindConVar("sv_port");
    RegServerCmd("b_read", "Read", "", 0);
}
function Read(argc) { printr("b reads " + GetConVarInt(h)); }
)");
    // Both filterscripts load at start. c.nut is written afterwards, so only fs_load brings it in.
    StartWith("");
    // Loaded once the others are gone: it gets the lowest free handle again.
    directory_.Write("filterscripts/c.nut", R"(
function OnFilterScriptInit() { printr("c created " + CreateConVar("c_var", 1)); }
)");
    ASSERT_TRUE(server_->Run({"fs_unload 1", "shared_var", "b_read"}));
    EXPECT_EQ(Missing({"a created 38", "Filterscript \"1\" has been unloaded successfully",
                       "\"shared_var\" = \"42\" ( def. \"42\" )", "b reads 42"}),
              "")
        << Joined(server_->Log());
    ASSERT_TRUE(server_->Run({"fs_unload 2", "shared_var", "sv_port", "fs_load c.nut"}));
    EXPECT_EQ(Missing({"Filterscript \"2\" has been unloaded successfully", "Unknown command \"shared_var\"",
                       "c created 38"}),
              "")
        << Joined(server_->Log());
    // sv_port still answers as a command after b, which had found it, is unloaded.
    EXPECT_EQ(CountLines(server_->Log(), "Unknown command \"sv_port\""), 0);
}

}  // namespace
