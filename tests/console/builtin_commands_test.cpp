// Built-in commands: alias, cvarlist, echo, exec, find, help, and secrets kept
// out of everything they print.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "console_fixture.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// No-op handler, registered under an existing name to show that both entries are listed.
void Nothing(ConsoleRegistry*, std::uint8_t) {}

TEST_F(ConsoleTest, AliasListsAliasesInRegistryOrder) {
    Run("alias go \"echo 1; echo 2\"");
    Run("alias x");
    // An alias without a body is still listed, with nothing after the colon.
    EXPECT_EQ(Run("alias"), (Lines{"Current alias commands:", "go : echo 1; echo 2", "x : "}));
}

TEST_F(ConsoleTest, CvarlistShowsOneLinePerVariableAndCommand) {
    // A separate registry, so cvarlist sees only these entries. The total of 3 counts the variable
    // and both commands but not the alias; "%d" prints literally and the extra argument is
    // ignored.
    ConsoleRegistry own;
    Lines lines;
    own.SetPrintHook([&lines](std::string_view text) { lines.emplace_back(text); });
    own.DefineAlias("al", "echo");
    own.RegisterIntConVar("var", 5, "A %d variable.", 0, false, 0, false, 0);
    own.RegisterConCommand(CvarlistCommand, "cvarlist", "List.", 0);
    own.RegisterConCommand(Nothing, "cvarlist", "", 0);
    own.ExecuteLine("cvarlist ignored");
    EXPECT_EQ(lines, (Lines{"cvar list\n--------------", "var\t: 5\t:\t: A %d variable.",
                            "cvarlist\t: cmd\t:\t: List.", "cvarlist\t: cmd\t:\t: ",
                            "--------------\n3 total convars/concommands"}));
}

TEST_F(ConsoleTest, FindSearchesDescriptionsCaseSensitively) {
    registry.RegisterIntConVar("sv_port", 7777, "Server port.", 0, true, 0, true, 65535);
    registry.DefineAlias("portal", "echo");
    const std::string portDescription = registry.Describe(*registry.FindEntry("sv_port"));
    // Search covers descriptions and values, "7777" matching the value, but not aliases, since
    // "portal" never appears; the match is case-sensitive.
    EXPECT_EQ(Run("find port"), Lines{portDescription});
    EXPECT_EQ(Run("find Port"), Lines{});
    EXPECT_EQ(Run("find 7777"), Lines{portDescription});
    EXPECT_EQ(Run("find a b"), Lines{"Usage: find <string>"});
    EXPECT_EQ(Run("find"), Lines{"Usage: find <string>"});
}

TEST_F(ConsoleTest, HelpDescribesOneName) {
    registry.DefineAlias("go", "echo");
    EXPECT_EQ(Run("help nosuch"), Lines{"help: no cvar or command named nosuch"});
    // The name is printed literally, so "%s" is never treated as a format directive.
    EXPECT_EQ(Run("help 100%s"), Lines{"help: no cvar or command named 100%s"});
    EXPECT_EQ(Run("help"), Lines{"Usage: help <cvarname>"});
    EXPECT_EQ(Run("help a b"), Lines{"Usage: help <cvarname>"});
    // help on an alias prints one empty line.
    EXPECT_EQ(Run("help go"), Lines{""});
    EXPECT_EQ(Run("help echo"), Lines{"\"echo\"\n - Echo text to console."});
}

class ExecTest : public ConsoleTest {
protected:
    ExecTest() {
        // The name includes the process id and the test name so that concurrent runs do not share
        // files; the destructor removes the directory.
        directory = fs::temp_directory_path() /
                    ("zublark-exec-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory / "cfg");
        // The directory is given with a trailing separator.
        registry.SetConfigDirectory((directory / "cfg").string() + "/");
    }
    ~ExecTest() override { fs::remove_all(directory); }
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(directory / "cfg" / name, std::ios::binary) << content;
    }
    fs::path directory;
};

TEST_F(ExecTest, FileNamesAndMissingFiles) {
    Write("foo.cfg", "echo foo.cfg\n");
    Write("foo.txt", "echo foo.txt\n");
    Write("noext", "echo noext\n");
    // A bare name gets ".cfg" appended, an explicit extension is used as given, and so "noext"
    // fails because "noext.cfg" does not exist.
    EXPECT_EQ(Run("exec foo"), Lines{"foo.cfg"});
    EXPECT_EQ(Run("exec foo.cfg"), Lines{"foo.cfg"});
    EXPECT_EQ(Run("exec foo.txt"), Lines{"foo.txt"});
    EXPECT_EQ(Run("exec noext"), Lines{"Couldn't exec noext"});
    EXPECT_EQ(Run("exec missing"), Lines{"Couldn't exec missing"});
    EXPECT_EQ(Run("exec 100%s.cfg"), Lines{"Couldn't exec 100%s.cfg"});
    EXPECT_EQ(Run("exec"), Lines{"Usage: exec <filename>: execute a script file"});
    fs::create_directory(directory / "cfg" / "dir.cfg");
    // A directory named like a config file is refused.
    EXPECT_EQ(Run("exec dir"), Lines{"Couldn't exec dir"});
    // A device would never end; it is refused like a missing file.
    const std::string device = "exec " + fs::relative("/dev/zero", directory / "cfg").string();
    EXPECT_EQ(Run(device), Lines{"Couldn't exec " + device.substr(5)});
}

TEST_F(ExecTest, RunsEveryLineOfTheFile) {
    // Comments and blank lines print nothing, CRLF endings are accepted, ';' separates commands,
    // an unknown command is reported without stopping the run, and a last line without a newline
    // still runs.
    Write("server.cfg",
          "// a comment\n"
          "\n"
          "echo one; echo two\r\n"
          "sv_value 42\r\n"
          "nosuch\n"
          "echo last");
    ConVar* value = registry.RegisterIntConVar("sv_value", 0, "", 0, true, 0, true, 100);
    EXPECT_EQ(Run("exec server.cfg"),
              (Lines{"one", "two", "Unknown command \"nosuch\"", "last"}));
    EXPECT_EQ(value->ValueAsText(), "42");
}

TEST_F(ExecTest, FileThatRunsItselfStops) {
    Write("self.cfg", "echo in\nexec self\n");
    // The nesting limit stops the recursion, its message is the final output so the trailing echo
    // never runs, and the next line works normally.
    const Lines lines = Run("exec self; echo after");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("nested more than"), std::string::npos);
    EXPECT_EQ(Run("echo next"), Lines{"next"});
}

class SecretTest : public ConsoleTest {
protected:
    SecretTest() {
        // The variable is marked secret before the value is assigned through a normal command
        // line.
        ConVar* password = registry.RegisterStringConVar(
            "sv_password", "", "Server password for entry into multiplayer games", 0);
        password->MarkSecret();
        registry.ExecuteLine("sv_password hunter2");
    }
};

TEST_F(SecretTest, NoCommandPrintsTheValue) {
    // Each command's output, including an alias body that holds an assignment, must not contain
    // the value.
    for (const char* line : {"sv_password", "help sv_password", "find sv_password",
                             "find hunter", "find password", "cvarlist",
                             "alias setpw \"sv_password hunter2\"; alias"}) {
        for (const std::string& text : Run(line)) {
            EXPECT_EQ(text.find("hunter2"), std::string::npos) << line << ": " << text;
        }
    }
    // The value is masked with asterisks while the default and the description are still shown.
    EXPECT_EQ(Run("sv_password").front(),
              "\"sv_password\" = \"********\"  ( def. \"\" )\n"
              " - Server password for entry into multiplayer games");
    // The value itself is intact for those who may read it.
    EXPECT_EQ(registry.FindConVarByName("sv_password")->ValueAsText(), "hunter2");
}

TEST_F(SecretTest, EchoedLinesHideSecretAssignments) {
    // Only the argument after a secret name in command position is masked: a quoted argument
    // counts as one, a bare name is kept, an echo argument is untouched, and leading space or an
    // open quote before the name are still recognised.
    const std::pair<const char*, const char*> cases[] = {
        {"sv_password hunter2", "sv_password ********"},
        {"echo a; sv_password \"x y\"; echo b", "echo a; sv_password ********; echo b"},
        {"sv_password", "sv_password"},
        {"echo sv_password hunter2", "echo sv_password hunter2"},
        {"  \"sv_password x", "  \"sv_password ********"},
    };
    for (const auto& [line, masked] : cases) {
        EXPECT_EQ(registry.MaskSecretArguments(line), masked) << line;
    }
}

}  // namespace
