// The fs_ console commands: their messages, index rules and usage texts.
#include <gtest/gtest.h>

#include "script_server_test.h"

namespace {

// The name is pasted between quotes into the script's source, so SetScriptName receives it as a
// string literal's contents.
std::string NamedScript(const std::string& name) {
    return "function OnFilterScriptInit() { SetScriptName(\"" + name + "\"); SetScriptVersion(\"1.0\"); "
           "SetScriptAuthor(\"tester\"); }\n";
}

class FsCommands : public ScriptServerTest {
protected:
    // Three named filterscripts and a text file are written before Start, so they load at start in
    // file-name order. readme.txt is not loaded: the first fs_list shows only the three .nut
    // files.
    void SetUp() override {
        directory_.Write("filterscripts/one.nut", NamedScript("One"));
        directory_.Write("filterscripts/two.nut", NamedScript("Two"));
        directory_.Write("filterscripts/three.nut", NamedScript("Three"));  // sorted: one, three, two
        directory_.Write("filterscripts/readme.txt", "text");
        Start("function OnGameModeInit() { SetScriptName(\"Main\"); SetScriptVersion(\"2.0\"); "
              "SetScriptAuthor(\"me\"); }\n");
    }
};

// The cases run in order against one server and share its state. A second "fs_pause 0" fails
// because the first one paused the gamemode, and a second "fs_unload 2" fails because the first
// one emptied the slot.
TEST_F(FsCommands, MessagesAndIndexRules) {
    struct Case {
        const char* line;
        std::vector<std::string> expected;
    };
    // Unload rejects 256 as not found, while pause takes 257 as slot 1. Reload and pause failures
    // carry no "not found". After slot 2 is freed, fs_load one.nut fills it with a second copy of
    // One. fs_load_all then adds only three.nut, the one file without a loaded copy, at slot 4.
    // fs_unload_all leaves the gamemode in slot 0.
    const Case cases[] = {
        {"fs_list",
         {"Loaded filterscripts:", "---------------------", "0 \"Main\" (2.0) by me", "1 \"One\" (1.0) by tester",
          "2 \"Three\" (1.0) by tester", "3 \"Two\" (1.0) by tester", "---------------------"}},
        {"fs_unload 0", {"Can't unload gamemode"}},
        {"fs_reload 0", {"Can't reload gamemode"}},
        {"fs_unload 256", {"Unable to unload filterscript \"256\", not found"}},
        {"fs_unload -1", {"Unable to unload filterscript \"-1\", not found"}},
        {"fs_unload 9", {"Unable to unload filterscript \"9\", not found"}},
        {"fs_unload abc", {"Usage: fs_unload <index>"}},
        {"fs_unload 1.5", {"Usage: fs_unload <index>"}},
        {"fs_unload", {"Usage: fs_unload <index>"}},
        {"fs_reload abc", {"Usage: fs_reload <index>"}},
        {"fs_reload 1.5", {"Usage: fs_reload <index>"}},
        {"fs_reload 9", {"Unable to reload filterscript \"9\""}},
        {"fs_reload 256", {"Unable to reload filterscript \"256\""}},
        {"fs_pause", {"Usage: fs_pause <index>"}},
        {"fs_pause x", {"Usage: fs_pause <index>"}},
        {"fs_unpause 1.5", {"Usage: fs_unpause <index>"}},
        {"fs_pause -1", {"Unable to pause filterscript \"-1\""}},
        {"fs_unpause 3", {"Unable to unpause filterscript \"3\""}},
        {"fs_pause 0", {"Filterscript \"0\" disabled"}},
        {"fs_pause 0", {"Unable to pause filterscript \"0\""}},
        {"fs_pause 257", {"Filterscript \"257\" disabled"}},  // low 8 bits: slot 1
        {"fs_list",
         {"Loaded filterscripts:", "---------------------", "0 (Paused) \"Main\" (2.0) by me",
          "1 (Paused) \"One\" (1.0) by tester", "2 \"Three\" (1.0) by tester", "3 \"Two\" (1.0) by tester",
          "---------------------"}},
        {"fs_unpause 0", {"Filterscript \"0\" enabled"}},
        {"fs_unpause 1 extra ignored", {"Filterscript \"1\" enabled"}},
        {"fs_pause -", {"Filterscript \"0\" disabled"}},  // a lone "-" reads as 0
        {"fs_unpause_all", {"Filterscripts enabled"}},
        {"fs_pause_all", {"Filterscripts disabled"}},
        {"fs_unpause_all", {"Filterscripts enabled"}},
        {"fs_load", {"Usage: fs_load <filename>"}},
        {"fs_load readme.txt", {"Unable to load filterscript \"readme.txt\""}},
        {"fs_load nosuch.nut", {"Unable to load filterscript \"nosuch.nut\""}},
        {"fs_unload 2", {"Filterscript \"2\" has been unloaded successfully"}},
        {"fs_unload 2", {"Unable to unload filterscript \"2\", not found"}},
        // The lowest free slot is taken again, and a file may be loaded twice.
        {"fs_load one.nut", {"Filterscript \"one.nut\" has been loaded successfully"}},
        {"fs_load_all", {"Loaded all filterscripts"}},
        {"fs_list",
         {"Loaded filterscripts:", "---------------------", "0 \"Main\" (2.0) by me", "1 \"One\" (1.0) by tester",
          "2 \"One\" (1.0) by tester", "3 \"Two\" (1.0) by tester", "4 \"Three\" (1.0) by tester",
          "---------------------"}},
        {"fs_reload 3", {"Filterscript \"3\" has been reloaded successfully"}},
        {"fs_reload_all", {"Reloaded all filterscripts"}},
        {"fs_unload_all", {"Unloaded all filterscripts"}},
        {"fs_list", {"Loaded filterscripts:", "---------------------", "0 \"Main\" (2.0) by me", "---------------------"}},
    };
    // c.line is streamed into the failure message so the message names the command.
    for (const Case& c : cases) {
        EXPECT_EQ(Lines(c.line), c.expected) << c.line;
    }
}

// With the gamemode, the table holds 17 scripts. The 19 filterscript files don't all fit, yet
// fs_load_all still reports success, and a further fs_load fails.
TEST_F(FsCommands, SixteenFilterscriptsFillTheTable) {
    for (int n = 0; n < 16; ++n) directory_.Write("filterscripts/extra" + std::to_string(n) + ".nut", "");
    EXPECT_EQ(Lines("fs_load_all"), std::vector<std::string>{"Loaded all filterscripts"});
    EXPECT_EQ(Lines("fs_list").size(), 20u);  // header (2 lines), 17 scripts, footer
    EXPECT_EQ(Lines("fs_load one.nut"), std::vector<std::string>{"Unable to load filterscript \"one.nut\""});
    EXPECT_EQ(Lines("fs_unload_all"), std::vector<std::string>{"Unloaded all filterscripts"});
    // The extra files sort before "one", so after a fresh fs_load_all slots 1 to 16 hold empty
    // scripts with default details. list[18] is slot 16, after the two header lines.
    EXPECT_EQ(Lines("fs_load_all"), std::vector<std::string>{"Loaded all filterscripts"});
    const auto list = Lines("fs_list");
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[18], "16 \"Untitled script\" (0.0.0.0) by Unnamed author");
}

// %s, %d and %% in a name come out unchanged, not expanded as a format. The new script takes slot
// 4, after the three loaded in SetUp.
TEST_F(FsCommands, ScriptNamesArePrintedVerbatim) {
    directory_.Write("filterscripts/percent.nut", NamedScript("100%s %d%%"));
    EXPECT_EQ(Lines("fs_load percent.nut"),
              std::vector<std::string>{"Filterscript \"percent.nut\" has been loaded successfully"});
    const auto list = Lines("fs_list");
    EXPECT_NE(FindLine(list, "4 \"100%s %d%%\" (1.0) by tester"), -1) << Joined(list);
}

// A name set in top-level code is dropped, so the script is listed with the default name, version
// and author.
TEST_F(FsCommands, SetScriptNameInTopLevelCodeChangesNothing) {
    directory_.Write("filterscripts/early.nut", "SetScriptName(\"Early\");\n");
    Lines("fs_load early.nut");
    const auto list = Lines("fs_list");
    EXPECT_NE(FindLine(list, "4 \"Untitled script\" (0.0.0.0) by Unnamed author"), -1) << Joined(list);
}

}  // namespace
