// Line console over a real pipe: lines are echoed and run one per poll,
// partial lines wait, end of input is not an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "console/builtin_commands.h"
#include "console/line_console.h"

namespace {

// Reads lines from the read end of a pipe and writes to a temporary file. The print hook sends
// command output through the same console, so echoes and output appear in the file in order.
class LineConsoleTest : public ::testing::Test {
protected:
    LineConsoleTest() {
        EXPECT_EQ(::pipe(fds), 0);
        output = std::tmpfile();
        console = std::make_unique<LineConsole>(registry, fds[0], output);
        registry.SetPrintHook([this](std::string_view text) { console->Output(text); });
        registry.RegisterConCommand(EchoCommand, "echo", "", 0);
        ConVar* password = registry.RegisterStringConVar("sv_password", "", "", 0);
        // Marked secret so the echoed line masks its value.
        password->MarkSecret();
    }
    // fds[1] is -1 if CloseInput already closed the write end.
    ~LineConsoleTest() override {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
        std::fclose(output);
    }
    void Send(const std::string& text) {
        // The whole text must go into the pipe in a single write.
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    // Flushes, rewinds and reads back the whole file, so each result holds everything written so
    // far and the expectations accumulate.
    std::string Output() {
        std::fflush(output);
        std::rewind(output);
        std::string text;
        char buffer[512];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, output)) > 0) text.append(buffer, count);
        return text;
    }

    int fds[2] = {-1, -1};
    std::FILE* output = nullptr;
    ConsoleRegistry registry;
    std::unique_ptr<LineConsole> console;
};

// "\r\n" ends a line like "\n". Each line is echoed after "> " before it runs, and each Poll runs
// one line.
TEST_F(LineConsoleTest, EchoesAndRunsOneLinePerPoll) {
    Send("echo one\r\necho 100% two\n");
    console->Poll();
    EXPECT_EQ(Output(), "> echo one\none\n");
    console->Poll();
    EXPECT_EQ(Output(), "> echo one\none\n> echo 100% two\n100% two\n");
    console->Poll();  // nothing waiting: returns at once
    EXPECT_FALSE(console->AtEndOfInput());
}

// A partial line is held across polls until its newline arrives. After input is closed, the
// unfinished "echo last" still runs, and end of input is then reported without any message.
TEST_F(LineConsoleTest, PartialLineWaitsForItsEndOrEndOfInput) {
    Send("echo par");
    console->Poll();
    EXPECT_EQ(Output(), "");
    Send("tial\necho last");
    console->Poll();
    EXPECT_EQ(Output(), "> echo partial\npartial\n");
    CloseInput();
    console->Poll();
    console->Poll();
    EXPECT_TRUE(console->AtEndOfInput());
    EXPECT_EQ(Output(), "> echo partial\npartial\n> echo last\nlast\n");
    console->Poll();  // end of input stays quiet
    EXPECT_EQ(Output(), "> echo partial\npartial\n> echo last\nlast\n");
}

// Output ends a message that has no trailing newline with one. The echo shows ******** for the
// secret value, while the variable stores the text as typed.
TEST_F(LineConsoleTest, MultiLineMessagesAndMaskedEcho) {
    console->Output("cvar list\n--------------");
    Send("sv_password hunter2\n");
    console->Poll();
    EXPECT_EQ(Output(), "cvar list\n--------------\n> sv_password ********\n");
    EXPECT_EQ(registry.FindConVarByName("sv_password")->ValueAsText(), "hunter2");
}

// More than kMaxLineLength bytes arrive with no newline, and the test expects the console to run
// what it has, so "> echo xxx" appears in the output.
TEST_F(LineConsoleTest, OverlongLineRunsInPieces) {
    // Fed in chunks that fit the pipe; no line break ever comes.
    Send("echo ");
    const std::string chunk(4096, 'x');
    // Polls after each chunk, so the console keeps draining the pipe while more than
    // kMaxLineLength bytes are sent.
    for (std::size_t sent = 0; sent <= LineConsole::kMaxLineLength; sent += chunk.size()) {
        Send(chunk);
        console->Poll();
    }
    console->Poll();
    EXPECT_NE(Output().find("> echo xxx"), std::string::npos);
    EXPECT_FALSE(console->AtEndOfInput());
}

}  // namespace
