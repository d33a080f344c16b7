// Registry names: which registrations share, replace or refuse a name, removal,
// and the description texts.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace {

using RegistryTest = ConsoleTest;

// Counts of how many times each handler has run.
int gFirstRuns = 0;
int gSecondRuns = 0;
// The order the two handlers ran in, as 1 and 2.
std::vector<int> gRunOrder;
void FirstCommand(ConsoleRegistry*, std::uint8_t) { gRunOrder.push_back(1); ++gFirstRuns; }
void SecondCommand(ConsoleRegistry*, std::uint8_t) { gRunOrder.push_back(2); ++gSecondRuns; }

// A variable takes over an alias's name: the entry becomes a ConVar, and typing the name prints
// its description. Another variable under a variable name or a command name is refused and adds no
// entry.
TEST_F(RegistryTest, VariableTakesOverAnAliasNameButNotACommandOrVariableName) {
    registry.DefineAlias("greet", "echo hi");
    ConVar* var = registry.RegisterIntConVar("greet", 3, "", 0, false, 0, false, 0);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(registry.Entry(*registry.FindEntry("greet")).kind, SymbolKind::ConVar);
    EXPECT_EQ(Run("greet"), std::vector<std::string>{"\"greet\" = \"3\" ( def. \"3\" )"});

    const std::size_t entries = registry.EntryCount();
    EXPECT_EQ(registry.RegisterStringConVar("greet", "x", "", 0), nullptr);
    EXPECT_EQ(registry.RegisterFloatConVar("echo", 1.0f, "", 0, false, 0, false, 0), nullptr);
    EXPECT_EQ(registry.EntryCount(), entries);
    EXPECT_EQ(registry.FindConVarByName("greet"), var);
}

// The command replaces the alias, so "go" runs FirstCommand and prints nothing. An empty name, a
// null handler and a variable's name are all refused.
TEST_F(RegistryTest, CommandReplacesAnAliasAndRunsUnderItsName) {
    registry.DefineAlias("go", "echo alias");
    gFirstRuns = 0;
    ASSERT_NE(registry.RegisterConCommand(FirstCommand, "go", "", 0), nullptr);
    EXPECT_TRUE(Run("go").empty());
    EXPECT_EQ(gFirstRuns, 1);
    EXPECT_EQ(registry.RegisterConCommand(FirstCommand, "", "", 0), nullptr);
    EXPECT_EQ(registry.RegisterConCommand(nullptr, "other", "", 0), nullptr);
    registry.RegisterIntConVar("var", 0, "", 0, false, 0, false, 0);
    EXPECT_EQ(registry.RegisterConCommand(FirstCommand, "var", "", 0), nullptr);
}

// Commands under one name run in registration order. The loop brings the count to 255, and the
// 256th registration is refused.
TEST_F(RegistryTest, CommandsSharingANameRunOldestFirstUpToTheLimit) {
    gRunOrder.clear();
    ASSERT_NE(registry.RegisterConCommand(FirstCommand, "twice", "", 0), nullptr);
    ASSERT_NE(registry.RegisterConCommand(SecondCommand, "twice", "", 0), nullptr);
    Run("twice");
    EXPECT_EQ(gRunOrder, (std::vector<int>{1, 2}));

    for (int i = 2; i < 255; ++i) {
        ASSERT_NE(registry.RegisterConCommand(FirstCommand, "twice", "", 0), nullptr) << i;
    }
    EXPECT_EQ(registry.Entry(*registry.FindEntry("twice")).CommandCount(), 255u);
    EXPECT_EQ(registry.RegisterConCommand(FirstCommand, "twice", "", 0), nullptr);
}

// Defining an alias under a variable or command name prints an error and leaves that symbol
// working. Defining an existing alias again replaces its text.
TEST_F(RegistryTest, AliasCannotRedefineVariablesOrCommands) {
    registry.RegisterIntConVar("port", 1, "", 0, false, 0, false, 0);
    for (const char* name : {"port", "echo"}) {
        EXPECT_EQ(Run(std::string("alias ") + name + " \"echo x\""),
                  std::vector<std::string>{"Cannot redefine registered convars/concommands."});
    }
    EXPECT_EQ(registry.Entry(*registry.FindEntry("port")).kind, SymbolKind::ConVar);
    EXPECT_EQ(Run("echo y"), std::vector<std::string>{"y"});

    Run("alias a \"echo first\"");
    Run("alias a \"echo second\"");
    EXPECT_EQ(Run("a"), std::vector<std::string>{"second"});
}

// Only an inverted range (minimum above maximum) is refused. Equal bounds and negative ranges are
// accepted. An empty name is refused. A refused registration leaves no name behind.
TEST_F(RegistryTest, BoundsCheckedOnlyForInvertedRange) {
    EXPECT_EQ(registry.RegisterIntConVar("i", 0, "", 0, true, 5, true, 4), nullptr);
    EXPECT_EQ(registry.RegisterFloatConVar("f", 0, "", 0, true, 1.5f, true, 1.0f), nullptr);
    EXPECT_NE(registry.RegisterIntConVar("equal", 0, "", 0, true, 5, true, 5), nullptr);
    EXPECT_NE(registry.RegisterIntConVar("neg", 0, "", 0, true, -10, true, -5), nullptr);
    EXPECT_EQ(registry.RegisterIntConVar("", 0, "", 0, false, 0, false, 0), nullptr);
    EXPECT_FALSE(registry.HasName("i"));
}

// Entries keep their registration order, and removing one moves every later entry down one place.
// Removing one command under a shared name leaves the rest; removing the last one removes the
// name.
TEST_F(RegistryTest, RemovalClosesTheGapAndKeepsOrder) {
    ConVar* a = registry.RegisterIntConVar("a", 0, "", 0, false, 0, false, 0);
    ConCommand* b1 = registry.RegisterConCommand(FirstCommand, "b", "", 0);
    ConCommand* b2 = registry.RegisterConCommand(SecondCommand, "b", "", 0);
    registry.RegisterIntConVar("c", 0, "", 0, false, 0, false, 0);
    const std::size_t first = *registry.FindEntry("a");

    registry.UnregisterConVar(a);
    EXPECT_FALSE(registry.HasName("a"));
    EXPECT_EQ(registry.Entry(first).name, "b");
    EXPECT_EQ(registry.Entry(first + 1).name, "c");

    gRunOrder.clear();
    registry.UnregisterConCommand(b1);
    Run("b");
    EXPECT_EQ(gRunOrder, std::vector<int>{2});
    registry.UnregisterConCommand(b2);
    EXPECT_FALSE(registry.HasName("b"));
    EXPECT_EQ(registry.Entry(first).name, "c");
    EXPECT_EQ(Run("b"), std::vector<std::string>{"Unknown command \"b\""});
}

// setUp registers the symbol into the fixture's registry, and expected is the Describe text for
// that name.
struct DescribeCase {
    const char* label;
    void (*setUp)(ConsoleRegistry&);
    const char* name;
    const char* expected;
};

void Help(ConsoleRegistry*, std::uint8_t) {}

// Variables show name, value and default in quotes, then "min." and "max." when those bounds are
// set, then " - " and the help text on its own line when there is any. String variables have two
// spaces before the default. Secret values show as ********. Commands list every non-empty help
// text. An alias describes as empty text.
const DescribeCase kDescribeCases[] = {
    {"int with bounds", [](ConsoleRegistry& r) {
         r.RegisterIntConVar("sv_port", 7777, "Server port.", 0, true, 0, true, 65535);
     }, "sv_port", "\"sv_port\" = \"7777\" ( def. \"7777\" ) min. 0 max. 65535\n - Server port."},
    {"float with minimum", [](ConsoleRegistry& r) {
         r.RegisterFloatConVar("gravity", 1.5f, "", 0, true, -2.0f, false, 0.0f);
     }, "gravity", "\"gravity\" = \"1.500000\" ( def. \"1.500000\" ) min. -2.000000"},
    {"text", [](ConsoleRegistry& r) { r.RegisterStringConVar("hostname", "My 100%", "Host.", 0); },
     "hostname", "\"hostname\" = \"My 100%\"  ( def. \"My 100%\" )\n - Host."},
    {"int holding text", [](ConsoleRegistry& r) {
         // Its value is now text, but the default is still shown as the Int 4.
         r.RegisterIntConVar("n", 4, "", 0, false, 0, false, 0)->SetString("abc");
     }, "n", "\"n\" = \"abc\" ( def. \"4\" )"},
    {"secret", [](ConsoleRegistry& r) {
         ConVar* var = r.RegisterStringConVar("sv_password", "", "Pw.", 0);
         var->MarkSecret();
         var->SetString("hunter2");
     }, "sv_password", "\"sv_password\" = \"********\"  ( def. \"\" )\n - Pw."},
    {"commands with and without help", [](ConsoleRegistry& r) {
         r.RegisterConCommand(Help, "cmd", "first", 0);
         r.RegisterConCommand(Help, "cmd", "", 0);
         r.RegisterConCommand(Help, "cmd", "third", 0);
     }, "cmd", "\"cmd\"\n - first\n - third"},
    {"command without help", [](ConsoleRegistry& r) { r.RegisterConCommand(Help, "bare", "", 0); },
     "bare", "\"bare\""},
    {"alias", [](ConsoleRegistry& r) { r.DefineAlias("go", "echo 1"); }, "go", ""},
};

// All cases share one registry; their names differ from each other and from the built-in commands.
TEST_F(RegistryTest, DescribeFormatsEveryKind) {
    for (const DescribeCase& c : kDescribeCases) {
        c.setUp(registry);
        const auto index = registry.FindEntry(c.name);
        ASSERT_TRUE(index.has_value()) << c.label;
        EXPECT_EQ(registry.Describe(*index), c.expected) << c.label;
    }
}

}  // namespace
