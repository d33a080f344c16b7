// Console lines: splitting, quoting, comments, dispatch, variable assignment,
// the argument accessors and the nesting limit.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Adds a bounded Int variable and a String variable to the fixture's built-in commands, so lines
// can exercise assignment and description.
class ExecuteLineTest : public ConsoleTest {
protected:
    ExecuteLineTest() {
        port = registry.RegisterIntConVar("sv_port", 7777, "Server port.", 0, true, 0, true, 65535);
        hostname = registry.RegisterStringConVar("hostname", "", "Hostname for server.", 0);
    }
    // The text printed when a variable's name is given alone. It is built with Describe, so the
    // expectations follow whatever that format is.
    std::string PortDescription() { return registry.Describe(*registry.FindEntry("sv_port")); }

    ConVar* port = nullptr;
    ConVar* hostname = nullptr;
};

// A line and the messages Run should collect from it.
struct LineCase {
    const char* line;
    Lines expected;  // "@port" stands for the description of sv_port
};

// Semicolons split commands except inside quotes. "//" at the start of the line, or after a
// variable's name, drops the rest of the line, including later commands. After "echo", or at the
// start of a later command, "//" is ordinary text. A quoted command name keeps its closing quote.
// Names are case-sensitive. Percent signs print literally. Echo prints the raw remainder, keeping
// inner and trailing spaces and a closing quote. Empty commands between semicolons are skipped.
TEST_F(ExecuteLineTest, SplittingQuotingAndComments) {
    const LineCase cases[] = {
        {"echo a; echo b", {"a", "b"}},
        {"echo \"a; b\"", {"a; b\""}},
        {"sv_port // set later", {"@port"}},
        {"echo a // b", {"a // b"}},
        {"echo a; sv_port // x; echo b", {"a", "@port"}},
        {"echo a; // note", {"a", "Unknown command \"//\""}},
        {"\"echo\" x", {"Unknown command \"echo\"\""}},
        {"// echo hidden", {}},
        {"  \" // echo hidden", {}},
        {"Echo a", {"Unknown command \"Echo\""}},
        {"nosuch; echo still", {"Unknown command \"nosuch\"", "still"}},
        {"echo 100% %s %n %%", {"100% %s %n %%"}},
        {"echo", {}},
        {"echo a;;  ; echo b;", {"a", "b"}},
        {"", {}},
        {"echo \"unterminated", {"unterminated"}},
        {"echo   spaced   words ", {"spaced   words "}},
    };
    for (const LineCase& c : cases) {
        // Works on a copy, so the "@port" placeholder can be swapped for the live description
        // without changing the case table.
        Lines expected = c.expected;
        for (auto& line : expected) {
            if (line == "@port") line = PortDescription();
        }
        EXPECT_EQ(Run(c.line), expected) << c.line;
    }
}

// A hostname assignment line and the text hostname should hold afterwards.
struct AssignCase {
    const char* line;
    const char* expectedHostname;
};

// A single quoted argument is stored without its quotes. With several arguments, the raw remainder
// after the first opening quote is stored, so "\"My\" \"Server\"" keeps its inner quotes. A number
// is stored as text because hostname is a String variable.
TEST_F(ExecuteLineTest, AssignmentsTakeOneArgumentOrTheRawRemainder) {
    const AssignCase cases[] = {
        {"hostname My Server", "My Server"},
        {"hostname \"My Server\"", "My Server"},
        {"hostname \"My\" \"Server\"", "My\" \"Server\""},
        {"hostname \"\"", ""},
        {"hostname 123", "123"},
        {"hostname 50%", "50%"},
    };
    for (const AssignCase& c : cases) {
        // Starts from a known value, so an assignment that had no effect would show up in the
        // check.
        hostname->SetString("before");
        EXPECT_TRUE(Run(c.line).empty()) << c.line;
        EXPECT_EQ(hostname->ValueAsText(), c.expectedHostname) << c.line;
    }
}

// Assignments print nothing even when refused. 70000 is clamped to 65535 and accepted. 1.5 and abc
// are refused by type, and two arguments are refused too. Value and type stay unchanged.
TEST_F(ExecuteLineTest, RefusedAssignmentIsSilent) {
    EXPECT_TRUE(Run("sv_port 70000").empty());
    EXPECT_EQ(port->ValueAsText(), "65535");
    EXPECT_TRUE(Run("sv_port 1.5").empty());
    EXPECT_TRUE(Run("sv_port abc").empty());
    EXPECT_TRUE(Run("sv_port 1 2").empty());
    EXPECT_EQ(port->ValueAsText(), "65535");
    EXPECT_EQ(port->ValueType(), ConVarType::Int);
}

// Int is an optional leading minus followed by digits; a lone "-" also counts as Int. Float has
// one dot after at least one digit, with digits after the dot optional. A leading dot, an
// exponent, a plus sign, hex, a second dot or empty text all make a String.
TEST_F(ExecuteLineTest, ArgumentClassification) {
    for (const char* text : {"5", "-12", "007", "-", "0"}) {
        EXPECT_EQ(ConsoleRegistry::ClassifyArgument(text), ConVarType::Int) << text;
    }
    for (const char* text : {"5.", "5.25", "-0.5", "-5."}) {
        EXPECT_EQ(ConsoleRegistry::ClassifyArgument(text), ConVarType::Float) << text;
    }
    for (const char* text : {"-.5", ".5", "1e5", "+5", "0x10", "1.2.3", "", "--5", "5-"}) {
        EXPECT_EQ(ConsoleRegistry::ClassifyArgument(text), ConVarType::String) << text;
    }
}

// What a command saw of its arguments.
struct Seen {
    // Taken from ArgCount, which counts only the arguments after the name.
    std::uint8_t count = 0;
    // The argument count passed to the handler, compared with count.
    std::uint8_t handlerCount = 0;
    // past reads one index beyond the last argument.
    std::optional<std::string> name, args, past;
    std::optional<ConVarType> typeOfName, type3;
    std::optional<std::int32_t> int0, int1, int2;
    std::optional<float> float1, float2;
    // ArgCount read again after a nested ExecuteLine has run.
    std::uint8_t countAfterNested = 0;
};
// Filled by Capture; each test resets it before running.
Seen gSeen;

// Records every accessor while the command runs, then runs a nested line so the test can see what
// state is left afterwards.
void Capture(ConsoleRegistry* registry, std::uint8_t argCount) {
    gSeen.handlerCount = argCount;
    gSeen.count = registry->ArgCount();
    gSeen.name = registry->ArgString(0);
    gSeen.args = registry->ArgsAsString();
    // argCount + 1 is one past the last argument, which checks that out-of-range reads give
    // nullopt.
    gSeen.past = registry->ArgString(argCount + 1u);
    gSeen.typeOfName = registry->ArgType(0);
    gSeen.type3 = registry->ArgType(3);
    gSeen.int0 = registry->ArgInt(0);
    gSeen.int1 = registry->ArgInt(1);
    gSeen.int2 = registry->ArgInt(2);
    gSeen.float1 = registry->ArgFloat(1);
    gSeen.float2 = registry->ArgFloat(2);
    registry->ExecuteLine("echo nested");
    gSeen.countAfterNested = registry->ArgCount();
}

// Argument 0 is the name and is classed as String. "5" is Int, so ArgInt(1) gives 5 while
// ArgFloat(1) is empty. "5.0" is Float, so only ArgFloat(2) reads it. ArgsAsString keeps the
// original spacing between arguments.
TEST_F(ExecuteLineTest, AccessorsReadTheCommandBeingExecuted) {
    registry.RegisterConCommand(Capture, "cap", "", 0);
    gSeen = {};
    Run("cap 5   5.0 x");
    EXPECT_EQ(gSeen.count, 3);
    EXPECT_EQ(gSeen.handlerCount, 3);
    EXPECT_EQ(gSeen.name, "cap");
    EXPECT_EQ(gSeen.args, "5   5.0 x");
    EXPECT_EQ(gSeen.past, std::nullopt);
    EXPECT_EQ(gSeen.typeOfName, ConVarType::String);
    EXPECT_EQ(gSeen.type3, ConVarType::String);
    EXPECT_EQ(gSeen.int0, std::nullopt);
    EXPECT_EQ(gSeen.int1, 5);
    EXPECT_EQ(gSeen.int2, std::nullopt);
    EXPECT_EQ(gSeen.float1, std::nullopt);
    EXPECT_EQ(gSeen.float2, 5.0f);
    // A nested line replaces and then clears the state.
    EXPECT_EQ(gSeen.countAfterNested, 0);
    EXPECT_EQ(printed, Lines{"nested"});
}

// With no arguments, ArgsAsString and ArgType(0) are empty, but ArgInt(0) still converts the name,
// giving 0. Outside any command, every accessor reports nothing.
TEST_F(ExecuteLineTest, AccessorsWithoutArgumentsAndOutsideACommand) {
    registry.RegisterConCommand(Capture, "cap", "", 0);
    gSeen = {};
    Run("cap");
    EXPECT_EQ(gSeen.count, 0);
    EXPECT_EQ(gSeen.name, "cap");
    EXPECT_EQ(gSeen.args, std::nullopt);
    EXPECT_EQ(gSeen.typeOfName, std::nullopt);
    EXPECT_EQ(gSeen.int0, 0);  // no type known: the name converted

    EXPECT_EQ(registry.ArgCount(), 0);
    EXPECT_EQ(registry.ArgString(0), std::nullopt);
    EXPECT_EQ(registry.ArgsAsString(), std::nullopt);
    EXPECT_EQ(registry.ArgInt(0), std::nullopt);
}

// When the first argument is quoted, ArgsAsString starts just after its opening quote. Values
// outside int32 saturate: -99999999999 reads as INT32_MIN and 2147483648 as INT32_MAX.
TEST_F(ExecuteLineTest, QuotedFirstArgumentOffsetAndIntegerSaturation) {
    registry.RegisterConCommand(Capture, "cap", "", 0);
    Run("cap \"-99999999999\" 2147483648");
    EXPECT_EQ(gSeen.args, "-99999999999\" 2147483648");
    EXPECT_EQ(gSeen.int1, INT32_MIN);
    EXPECT_EQ(gSeen.int2, INT32_MAX);
}

// 300 arguments are given, but only 255 are kept, the largest count a std::uint8_t can hold.
TEST_F(ExecuteLineTest, AtMost255ArgumentsAreTaken) {
    registry.RegisterConCommand(Capture, "cap", "", 0);
    std::string line = "cap";
    for (int i = 0; i < 300; ++i) line += " " + std::to_string(i);
    Run(line);
    EXPECT_EQ(gSeen.count, 255);
}

// An alias runs its stored text and ignores any words after its name. "alias go echo 1" and "alias
// x" both leave an alias that prints nothing. flip redefines itself to nothing while running, yet
// prints "ran" once and nothing on the next run.
TEST_F(ExecuteLineTest, AliasesExpandAndTakeNoArguments) {
    Run("alias go \"echo 1; echo 2\"");
    EXPECT_EQ(Run("go ignored args"), (Lines{"1", "2"}));
    Run("alias go echo 1");
    EXPECT_TRUE(Run("go").empty());
    Run("alias x");
    EXPECT_TRUE(Run("x").empty());
    // An alias that redefines itself while running finishes its old text.
    Run("alias flip \"alias flip; echo ran\"");
    EXPECT_EQ(Run("flip"), Lines{"ran"});
    EXPECT_TRUE(Run("flip").empty());
}

// A named set of alias definitions, and the line that starts the recursion.
struct NestingCase {
    const char* label;
    std::vector<const char*> setUp;
    const char* line;
};

// The aliases run themselves directly, twice per run, through each other, or after printing. The
// shared registry keeps earlier cases' aliases defined, and their names do not clash.
TEST_F(ExecuteLineTest, SelfRunningAliasesStopAtTheNestingLimit) {
    const NestingCase cases[] = {
        {"direct", {"alias loop loop"}, "loop"},
        {"doubling", {"alias a \"a; a\""}, "a"},
        {"mutual", {"alias ping pong", "alias pong ping"}, "ping"},
        {"echoing", {"alias talk \"echo x; talk\""}, "talk"},
    };
    for (const NestingCase& c : cases) {
        for (const char* line : c.setUp) Run(line);
        // The appended "; echo after" checks that the rest of the line is dropped once the limit
        // is hit.
        const Lines lines = Run(std::string(c.line) + "; echo after");
        ASSERT_FALSE(lines.empty()) << c.label;
        // One message, then nothing more of the line.
        EXPECT_NE(lines.back().find("nested more than"), std::string::npos) << c.label;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("nested") != l.npos; }),
                  1)
            << c.label;
        // The next line runs normally.
        EXPECT_EQ(Run("echo next"), Lines{"next"}) << c.label;
    }
}

// Commands that change the registry while they run.
ConCommand* gOther = nullptr;
// How many times CountOther has run.
int gOtherRuns = 0;
// Registered first under "pair", so it runs first and removes the second "pair" command before
// that one is reached.
void RemoveOther(ConsoleRegistry* registry, std::uint8_t) {
    registry->UnregisterConCommand(gOther);
}
void CountOther(ConsoleRegistry*, std::uint8_t) { ++gOtherRuns; }
ConCommand* gSelf = nullptr;
// Unregisters its own command, then prints that command's name.
void RemoveSelf(ConsoleRegistry* registry, std::uint8_t) {
    registry->UnregisterConCommand(gSelf);
    registry->Print("%s", gSelf->Name().c_str());  // still valid until the line ends
}

// Commands under one name run oldest first, so RemoveOther removes CountOther before it can run.
// "once" removes itself and still prints its name, and the second "once" on the same line is then
// unknown.
TEST_F(ExecuteLineTest, CommandsRemovedWhileRunningAreSkippedSafely) {
    registry.RegisterConCommand(RemoveOther, "pair", "", 0);
    gOther = registry.RegisterConCommand(CountOther, "pair", "", 0);
    gOtherRuns = 0;
    Run("pair");
    EXPECT_EQ(gOtherRuns, 0);

    gSelf = registry.RegisterConCommand(RemoveSelf, "once", "", 0);
    EXPECT_EQ(Run("once; once"), (Lines{"once", "Unknown command \"once\""}));
}

}  // namespace

namespace {

// Lines made of the pieces that matter to the parser, in random order: the
// console must keep working whatever they do (aliases running each other,
// unbalanced quotes, comments, exec of missing files).
TEST_F(ExecuteLineTest, RandomLinesLeaveAWorkingConsole) {
    // Keywords, command and variable names, quotes, separators, comment marks, format sequences
    // and whitespace, so random lines mix all of them.
    const char* const tokens[] = {"echo", "alias", "a", "b", "\"", ";", "//", " ", "  ",
                                  "exec", "help", "find", "sv_port", "hostname", "5", "-",
                                  ".5", "%s", "%n", "cvarlist", "x\"y", "\t"};
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential step with unsigned 32-bit wraparound. The low 8 bits, which repeat
    // with short periods, are dropped.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int line = 0; line < 3000; ++line) {
        std::string text;
        // Each line has 0 to 11 tokens.
        const std::uint32_t length = next() % 12;
        for (std::uint32_t i = 0; i < length; ++i) {
            text += tokens[next() % std::size(tokens)];
            if (next() % 2 == 0) text += ' ';
        }
        // Calls ExecuteLine directly, so these lines' output is not checked; only the state
        // afterwards is.
        registry.ExecuteLine(text);
    }
    // After all the random lines, a new alias must still run, and no argument state may remain.
    registry.ExecuteLine("alias ok \"echo ok\"");
    EXPECT_EQ(Run("ok"), Lines{"ok"});
    EXPECT_EQ(registry.ArgCount(), 0);
}

}  // namespace
