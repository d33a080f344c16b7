// The console screen driven through an in-memory 80x25 terminal: what the
// operator sees for output, paging, line editing, history and Enter.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console_registry.h"
#include "console/console_screen.h"
#include "model_terminal.h"

namespace {

using namespace std::string_literals;

// "say <text>" prints its raw arguments, like the built-in echo.
void SayCommand(ConsoleRegistry* registry, std::uint8_t) {
    // With no arguments, say prints an empty text.
    registry->PrintText(registry->ArgsAsString().value_or(""));
}

// Each test starts at 80x25. Loop tests call Start again for each case, which rebuilds the
// terminal model and the screen but keeps the registry for the whole test.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { Start(80, 25); }

    void Start(int columns, int rows) {
        // The old screen is destroyed first, so whatever its destructor draws lands on the old
        // model before that model is replaced.
        screen.reset();
        terminal.model = TerminalModel(columns, rows);
        // Every registry print goes through the fixture's current screen pointer, so prints from
        // commands run by Enter appear as output.
        registry.SetPrintHook([this](std::string_view text) { screen->Output(text); });
        // The registry outlives Start calls within a test, so the commands are registered only
        // once.
        if (!registry.HasName("say")) {
            registry.RegisterConCommand(&SayCommand, "say", "", 0);
            registry.RegisterStringConVar("probe", "", "", 0);
        }
        // The screen draws through a ModelTerminal built on the fixture's terminal state; Row and
        // the cursor accessors read that state back.
        screen = std::make_unique<ConsoleScreen>(registry, std::make_unique<ModelTerminal>(terminal));
    }

    void TearDown() override {
        std::string faults;
        // Every test also fails if the model recorded any fault, and the picture is printed to
        // show the screen at that moment.
        for (const auto& fault : terminal.model.Faults()) faults += fault + "\n";
        EXPECT_TRUE(faults.empty()) << faults << terminal.model.Picture();
    }

    // Queues the bytes and runs enough ticks for every key in them.
    void Type(std::string_view bytes) {
        terminal.typed += bytes;
        // That is bytes.size() + 2 ticks, one per byte plus spares, so a key split across several
        // bytes is fully handled.
        for (std::size_t tick = 0; tick <= bytes.size() + 1; ++tick) screen->Poll();
    }
    void PrintLines(int count, const std::string& prefix = "line ") {
        for (int i = 0; i < count; ++i) screen->Output(prefix + std::to_string(i));
    }
    std::string Row(int row) const { return terminal.model.RowText(row); }
    int CursorRow() const { return terminal.model.CursorRow(); }
    int CursorColumn() const { return terminal.model.CursorColumn(); }
    // The value of the probe variable is the visible effect of running "probe <text>", a command
    // that prints nothing.
    std::string Probe() const { return registry.FindConVarByName("probe")->ValueAsText(); }

    ModelTerminalState terminal;
    ConsoleRegistry registry;
    std::unique_ptr<ConsoleScreen> screen;
};

// Row 0 holds the title and row 1 the prompt; the cursor sits at column 2, just after "> ".
TEST_F(ScreenTest, EmptyFrameThenTitleInBrightGreenOnDarkGrey) {
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(Row(1), ">");
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 2);

    screen->SetTitle("ZUBLARK");
    EXPECT_EQ(Row(0), "ZUBLARK");
    for (int column = 0; column < 80; ++column) {
        const auto& cell = terminal.model.At(0, column);
        // The title colours fill every one of the 80 columns, not just the seven title characters.
        EXPECT_EQ(cell.foreground, 10) << "column " << column;  // bright green
        EXPECT_EQ(cell.background, 8) << "column " << column;   // dark grey
    }
    // -1 is the model's default colour.
    EXPECT_EQ(terminal.model.At(1, 0).background, -1);  // the colour stops at the title
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 2);
}

// At 25 rows, the output area is rows 1 to 23 and the input row follows the last printed line.
// With 0 lines it is row 1, with 22 lines row 23, and from 23 lines on it stays on row 24.
TEST_F(ScreenTest, InputRowFollowsTheOutputUntilTheAreaIsFull) {
    const struct {
        int printed;
        int inputRow;
    } cases[] = {{0, 1}, {1, 2}, {5, 6}, {22, 23}, {23, 24}, {24, 24}, {100, 24}};
    for (const auto& c : cases) {
        Start(80, 25);
        PrintLines(c.printed);
        Type("ab");
        EXPECT_EQ(Row(c.inputRow), "> ab") << c.printed << " lines\n" << terminal.model.Picture();
        EXPECT_EQ(CursorRow(), c.inputRow);
        // Column 4 is after "> " and the two typed characters.
        EXPECT_EQ(CursorColumn(), 4);
        if (c.printed > 0) {
            // The row above the input is always the newest printed line.
            EXPECT_EQ(Row(c.inputRow - 1), "line " + std::to_string(c.printed - 1));
        }
    }
}

// Lines wrap at 80 columns and tabs stop every 8 columns. A tab at column 79 ends the line with
// one space and goes on with eight more, so Z lands at column 8 of the next line. A trailing line
// feed adds no line unless the text before it filled the whole width. Empty text adds nothing, and
// percent signs stay as they are.
TEST_F(ScreenTest, TextIsWrappedAtEightyColumnsWithTabsAndLineFeeds) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {std::string(200, 'x'), {std::string(80, 'x'), std::string(80, 'x'), std::string(40, 'x')}},
        {"a\tb", {"a       b"}},
        {"abcdefg\tX", {"abcdefg         X"}},  // a tab at column 7 goes on to 16
        {std::string(79, 'y') + "\tZ", {std::string(79, 'y') + " ", "        Z"}},
        {"one\n\ntwo\n", {"one", "", "two"}},
        {std::string(80, 'w') + "\n", {std::string(80, 'w'), ""}},
        {"", {}},
        {"100% %s %d %n", {"100% %s %d %n"}},
    };
    for (const auto& c : cases) {
        Start(80, 25);
        screen->Output(c.text);
        ASSERT_EQ(std::vector<std::string>(screen->OutputLines().begin(),
                                           screen->OutputLines().end()),
                  c.lines)
            << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            std::string shown = c.lines[i];
            // Rows come back without trailing spaces, so each expected line is trimmed the same
            // way.
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(Row(1 + static_cast<int>(i)), shown) << c.text;
        }
        // The prompt row follows right after the last output line.
        EXPECT_EQ(Row(1 + static_cast<int>(c.lines.size())), ">") << c.text;
    }
}

TEST_F(ScreenTest, ScrollBackKeepsTheNewestLinesAndPagesThroughThem) {
    PrintLines(1030);
    ASSERT_EQ(screen->OutputLines().size(), ConsoleScreen::kOutputCapacity);
    EXPECT_EQ(screen->OutputLines().front(), "line 6");
    EXPECT_EQ(Row(1), "line 1007");
    EXPECT_EQ(Row(23), "line 1029");

    Type(keys::kPageUp);
    EXPECT_EQ(Row(1), "line 984");
    EXPECT_EQ(Row(23), "line 1006");
    // While paging, the cursor stays on the input row.
    EXPECT_EQ(CursorRow(), 24);
    EXPECT_EQ(CursorColumn(), 2);

    for (int i = 0; i < 50; ++i) Type(keys::kPageUp);
    // Paging up stops at the oldest kept line and does not go past it.
    EXPECT_EQ(Row(1), "line 6");  // the oldest kept line; paging stops there
    EXPECT_EQ(Row(23), "line 28");

    Type(keys::kPageDown);
    EXPECT_EQ(Row(1), "line 29");
    for (int i = 0; i < 50; ++i) Type(keys::kPageDown);
    EXPECT_EQ(Row(1), "line 1007");
    EXPECT_EQ(Row(23), "line 1029");
}

TEST_F(ScreenTest, PagingDoesNothingWhileEverythingFits) {
    PrintLines(10);
    Type(keys::kPageUp);
    Type(keys::kPageDown);
    EXPECT_EQ(screen->ViewStart(), 0u);
    EXPECT_EQ(Row(1), "line 0");
    EXPECT_EQ(Row(11), ">");
}

// The cursor column is always 2 plus the insertion index in the edit line.
TEST_F(ScreenTest, EditingInsertsDeletesAndMovesWithinTheLine) {
    Type("helo");
    Type(keys::kLeft);
    // After one Left the index is 3, between "l" and "o", so the "l" goes there and the cursor
    // moves to index 4.
    Type("l");
    EXPECT_EQ(Row(1), "> hello");
    EXPECT_EQ(CursorColumn(), 6);

    Type(keys::kBackspace);  // removes the inserted l, cursor stays before "o"
    EXPECT_EQ(Row(1), "> helo");
    EXPECT_EQ(CursorColumn(), 5);

    Type(keys::kDelete);  // removes the "o" at the cursor
    EXPECT_EQ(Row(1), "> hel");
    EXPECT_EQ(CursorColumn(), 5);

    Type(std::string(keys::kRight) + std::string(keys::kRight));  // already at the end
    EXPECT_EQ(CursorColumn(), 5);
    Type(keys::kDelete);
    EXPECT_EQ(screen->EditLine(), "hel");

    for (int i = 0; i < 5; ++i) Type(keys::kLeft);
    EXPECT_EQ(CursorColumn(), 2);
    // Backspace at index 0 changes nothing.
    Type(keys::kBackspace);  // at the start
    EXPECT_EQ(screen->EditLine(), "hel");
    EXPECT_EQ(Row(1), "> hel");
    EXPECT_EQ(CursorColumn(), 2);
}

// The new output pushes the input row down, but the cursor stays at insertion index 2, which is
// column 4.
TEST_F(ScreenTest, TerminalCursorStaysAtTheInsertionPointWhenOutputArrives) {
    Type("abcd");
    Type(keys::kLeft);
    Type(keys::kLeft);
    screen->Output("news");
    EXPECT_EQ(Row(2), "> abcd");
    EXPECT_EQ(CursorRow(), 2);
    EXPECT_EQ(CursorColumn(), 4);
}

// With no history, Up and Down keep the typed line and move the cursor to its end: 2 + 5 = 7.
TEST_F(ScreenTest, ArrowsWithoutHistoryKeepTheTypedLineAndGoToItsEnd) {
    Type("draft");
    Type(keys::kLeft);
    Type(keys::kLeft);
    Type(keys::kUp);
    EXPECT_EQ(screen->EditLine(), "draft");
    EXPECT_EQ(CursorColumn(), 7);
    Type(keys::kDown);
    EXPECT_EQ(Row(1), "> draft");
    EXPECT_EQ(CursorColumn(), 7);
}

// Each Enter adds the line to the history. Up walks from the newest entry to the oldest and then
// wraps to the newest; Down wraps the other way.
TEST_F(ScreenTest, HistoryWrapsAroundInBothDirections) {
    Type("probe first\rprobe second\rprobe third\r");
    Type("typed text");

    const struct {
        std::string_view key;
        std::string shown;
    } steps[] = {
        {keys::kUp, "probe third"},  {keys::kUp, "probe second"}, {keys::kUp, "probe first"},
        {keys::kUp, "probe third"},  // wraps from the oldest to the newest
        {keys::kDown, "probe first"},  // and from the newest to the oldest
        {keys::kDown, "probe second"},
    };
    for (const auto& step : steps) {
        Type(step.key);
        EXPECT_EQ(screen->EditLine(), step.shown);
        // The three echoes push the input to row 4. Comparing the whole row checks that a shorter
        // recalled line clears the rest of a longer one.
        EXPECT_EQ(Row(4), "> " + step.shown);  // no leftovers of a longer line
        EXPECT_EQ(CursorColumn(), 2 + static_cast<int>(step.shown.size()));
    }
    Type(keys::kEnter);
    EXPECT_EQ(Probe(), "second");
    // Five entries: the four entered lines and the empty edit line at the end.
    EXPECT_EQ(screen->InputLines().size(), 5u);
}

// After 300 Enters the oldest kept entry is "probe 46", so 254 entered lines plus the edit line
// are kept: the test expects a capacity of 255.
TEST_F(ScreenTest, HistoryKeepsTheNewestLines) {
    for (int i = 0; i < 300; ++i) Type("probe " + std::to_string(i) + "\r");
    const auto& lines = screen->InputLines();
    ASSERT_EQ(lines.size(), ConsoleScreen::kInputCapacity);
    EXPECT_EQ(lines.front(), "probe 46");
    EXPECT_EQ(lines[lines.size() - 2], "probe 299");
    EXPECT_EQ(lines.back(), "");
    // Down from the edit line wraps to the oldest entry.
    Type(keys::kDown);  // from the edit line to the oldest
    EXPECT_EQ(screen->EditLine(), "probe 46");
}

// Enter echoes the prompt and the line as output, then prints the command's own output, then shows
// a fresh prompt. The percent sign reaches the screen unchanged.
TEST_F(ScreenTest, EnterEchoesTheLineAndRunsIt) {
    screen->Output("before");
    Type("say 50% done\r");
    EXPECT_EQ(Row(1), "before");
    EXPECT_EQ(Row(2), "> say 50% done");
    EXPECT_EQ(Row(3), "50% done");
    EXPECT_EQ(Row(4), ">");
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorColumn(), 2);

    // probe sets its variable and prints nothing, so only the echo appears.
    Type("probe set\r");  // prints nothing
    EXPECT_EQ(Probe(), "set");
    EXPECT_EQ(Row(4), "> probe set");
    EXPECT_EQ(Row(5), ">");
}

// With a full area, a command that prints nothing leaves the picture as it was: row 23 still shows
// the last line. The echo appears with the redraw that "say loud" causes.
TEST_F(ScreenTest, EnterOnAFullAreaShowsTheEchoWithTheNextRedraw) {
    PrintLines(30);
    Type("probe quiet\r");
    EXPECT_EQ(Probe(), "quiet");
    EXPECT_EQ(Row(24), ">");
    EXPECT_EQ(Row(23), "line 29");
    Type("say loud\r");
    EXPECT_EQ(Row(21), "> probe quiet");
    EXPECT_EQ(Row(22), "> say loud");
    EXPECT_EQ(Row(23), "loud");
    EXPECT_EQ(Row(24), ">");
}

// The echo is "> " with its trailing space, drawn trimmed as ">". The history gains an empty entry
// before the edit line.
TEST_F(ScreenTest, EmptyEnterEchoesThePromptAndAddsAnEmptyHistoryLine) {
    Type(keys::kEnter);
    ASSERT_EQ(screen->OutputLines().size(), 1u);
    EXPECT_EQ(screen->OutputLines().front(), "> ");
    EXPECT_EQ(Row(1), ">");
    EXPECT_EQ(Row(2), ">");
    EXPECT_EQ(screen->InputLines(), (std::vector<std::string>{"", ""}));
}

// The tab is one character in the edit line and is drawn as a visible symbol there. In the echo it
// expands: it sits at column 7 of "> say a\tb" and jumps to 16.
TEST_F(ScreenTest, TypedTabIsOneCharacterAndExpandsInTheEcho) {
    Type("say a\tb");
    EXPECT_EQ(screen->EditLine(), "say a\tb");
    EXPECT_EQ(Row(1), "> say a\u2409b");
    Type(keys::kEnter);
    EXPECT_EQ(Row(1), "> say a         b");  // a tab at column 7 goes on to 16
}

// Each control byte becomes a visible symbol, so none of them reaches the terminal to act on it,
// and the title row survives. Bytes that are not valid text become replacement characters. The
// stored output line keeps the raw text.
TEST_F(ScreenTest, ControlCodesInMessagesAreDrawnAsHarmlessSymbols) {
    screen->SetTitle("ZUBLARK");
    const std::string hostile = "evil\x1b[2J\x1b]0;owned\x07 cr\r del\x7f hi\xc2\x9b";
    screen->Output(hostile);
    EXPECT_EQ(Row(0), "ZUBLARK");  // not cleared
    EXPECT_EQ(Row(1), "evil\u241b[2J\u241b]0;owned\u2407 cr\u240d del\u2421 hi\ufffd\ufffd");
    EXPECT_EQ(screen->OutputLines().front(), hostile);  // the text itself is kept as it came
    EXPECT_EQ(Row(2), ">");
}

TEST_F(ScreenTest, ControlCodesBecomeQuestionMarksOnATerminalWithoutUnicode) {
    terminal.unicode = false;
    // Start runs after the flag is cleared, so the new model and screen are built with it.
    Start(80, 25);
    screen->Output("a\x1b[31mb\x9b");
    // The literal is split so that "d" is not read as part of the \x1b hex escape.
    Type("c\x1b" "d");  // Escape typed into the line
    EXPECT_EQ(Row(1), "a?[31mb?");
    EXPECT_EQ(Row(2), "> c?d");
}

// Past the prompt the row has 78 columns. At the end of the line the cursor needs one of them, so
// the last 77 characters are shown: 100 - 77 = 23 is the first one. At the start, the first 78
// characters fill the row.
TEST_F(ScreenTest, LongEditLineScrollsWithinTheInputRow) {
    const std::string line = "say " + std::string(96, 'q');  // 100 characters
    Type(line);
    EXPECT_EQ(Row(1), "> " + line.substr(100 - 77));
    EXPECT_EQ(CursorColumn(), 79);
    for (int i = 0; i < 100; ++i) Type(keys::kLeft);
    EXPECT_EQ(Row(1), "> " + line.substr(0, 78));
    EXPECT_EQ(CursorColumn(), 2);
    Type(keys::kEnter);
    EXPECT_EQ(Row(1), "> " + line.substr(0, 78));
    // The 102-character echo wraps: the prompt plus 78 characters fill row 1, and the remaining 22
    // go to row 2. Rows 3 and 4 are say's own output, 96 characters split 80 and 16.
    EXPECT_EQ(Row(2), line.substr(78));
    EXPECT_EQ(Row(3), std::string(80, 'q'));
    EXPECT_EQ(Row(4), std::string(16, 'q'));
}

TEST_F(ScreenTest, EditLineStopsGrowingAtItsLimit) {
    Type(std::string(300, 'z'));
    EXPECT_EQ(screen->EditLine().size(), ConsoleScreen::kEditLineLimit);
    // Once the limit is reached, further characters are dropped and the cursor stays on the last
    // column.
    EXPECT_EQ(CursorColumn(), 79);
}

// Tiny sizes, including 1x1, must keep the cursor on screen and the rows within the width. Output
// rows never exceed 80 columns, even on a 120-column terminal. Where the expected input row is not
// a visible row, as at 1x1, the row check is skipped.
TEST_F(ScreenTest, SmallTerminalsStayUsable) {
    const struct {
        int columns;
        int rows;
        int inputRow;  // after 40 lines
    } cases[] = {{40, 10, 9}, {79, 24, 23}, {20, 3, 2}, {10, 2, 1}, {1, 1, 1}, {120, 40, 24}};
    for (const auto& c : cases) {
        Start(c.columns, c.rows);
        screen->SetTitle("ZUBLARK SERVER TITLE THAT IS LONG");
        PrintLines(40, std::string(90, '#') + " ");
        Type("probe small");
        Type(keys::kPageUp);
        Type(keys::kPageDown);
        Type(keys::kEnter);
        Type("say x");
        EXPECT_EQ(Probe(), "small");
        const std::string where = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(screen->InputRow(), c.inputRow) << where;
        EXPECT_LT(CursorRow(), c.rows) << where;
        EXPECT_LT(CursorColumn(), c.columns) << where;
        if (c.rows > c.inputRow) {
            // The input row is cut to the terminal's width.
            EXPECT_EQ(Row(c.inputRow), std::string("> say x").substr(0, c.columns)) << where;
        }
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_LE(Row(row).size(), static_cast<std::size_t>(std::min(c.columns, 80))) << where;
        }
        EXPECT_TRUE(terminal.model.Faults().empty()) << where;
    }
}

TEST_F(ScreenTest, ResizedTerminalIsRedrawnOnTheNextTick) {
    screen->SetTitle("ZUBLARK");
    PrintLines(30);
    terminal.model.Resize(60, 12);
    screen->Poll();
    EXPECT_EQ(screen->AreaHeight(), 10);
    EXPECT_EQ(Row(0), "ZUBLARK");
    EXPECT_EQ(Row(1), "line 20");
    EXPECT_EQ(Row(10), "line 29");
    EXPECT_EQ(Row(11), ">");

    terminal.model.Resize(80, 25);
    screen->Poll();
    EXPECT_EQ(Row(1), "line 7");
    EXPECT_EQ(Row(23), "line 29");
    EXPECT_EQ(Row(24), ">");
}

// Arbitrary key bytes, messages and sizes: nothing but drawable cells reaches
// the terminal and the cursor never leaves it. "say" lines that get typed print
// random text too.
TEST_F(ScreenTest, RandomInputNeverDrivesTheTerminalOffTheScreen) {
    // A fixed seed makes any failure repeat on every run.
    std::mt19937 random(20261216);
    auto randomText = [&](std::size_t length) {
        std::string text;
        // Any byte value can appear, including control bytes and bytes that form no valid text.
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(random() % 256);
        return text;
    };
    const std::string_view pieces[] = {keys::kUp,   keys::kDown,     keys::kLeft,
                                       keys::kRight, keys::kPageUp,  keys::kPageDown,
                                       keys::kDelete, keys::kBackspace, keys::kEnter,
                                       "say ",       "\x1b[",       "\x1b"};
    for (int round = 0; round < 300; ++round) {
        if (round % 50 == 0) {
            // Every 50 rounds the terminal gets a new size of 1 to 100 columns and 1 to 30 rows.
            terminal.model.Resize(1 + static_cast<int>(random() % 100),
                                  1 + static_cast<int>(random() % 30));
        }
        std::string typed;
        for (int i = 0; i < 20; ++i) {
            typed += random() % 3 == 0 ? std::string(pieces[random() % std::size(pieces)])
                                       : randomText(1 + random() % 4);
        }
        terminal.typed += typed;
        // One tick per typed byte; bytes still queued are carried into the next round.
        for (std::size_t tick = 0; tick < typed.size(); ++tick) screen->Poll();
        if (round % 3 == 0) screen->Output(randomText(random() % 300));
        ASSERT_TRUE(terminal.model.Faults().empty()) << terminal.model.Faults().front();
        ASSERT_LT(CursorRow(), terminal.model.Rows());
        ASSERT_LT(CursorColumn(), terminal.model.Columns());
        ASSERT_LE(screen->EditLine().size(), ConsoleScreen::kEditLineLimit);
    }
}

// Destroying the screen leaves the last picture in place and moves the cursor to column 0 of the
// row below the prompt.
TEST_F(ScreenTest, DestructionLeavesThePictureWithTheCursorBelowIt) {
    screen->Output("last words");
    screen.reset();
    EXPECT_EQ(Row(1), "last words");
    EXPECT_EQ(Row(2), ">");
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), 0);
}

}  // namespace
