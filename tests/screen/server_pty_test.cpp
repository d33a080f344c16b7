// The real zublark-server on a pseudo-terminal: the operator types a line
// with an edit and an arrow key, the screen shows it and its result, and
// `exit` ends the server with code 0 and the terminal as it was.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_helpers.h"
#include "terminal_model.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServerOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty.master, 0);
        std::string pattern = (fs::temp_directory_path() / "zublark-screen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        fs::create_directories(directory / "cfg");
        std::ofstream(directory / "cfg" / "server.cfg") << "hostname \"screen test\"\n";
    }

    void TearDown() override {
        if (server > 0 && waitpid(server, nullptr, WNOHANG) == 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(directory, ignored);
        std::string faults;
        for (const auto& fault : model.Faults()) faults += fault + "\n";
        EXPECT_TRUE(faults.empty()) << faults;
    }

    void StartServer() {
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            setsid();
            ioctl(pty.slave, TIOCSCTTY, 0);
            dup2(pty.slave, STDIN_FILENO);
            dup2(pty.slave, STDOUT_FILENO);
            dup2(pty.slave, STDERR_FILENO);
            close(pty.master);
            close(pty.slave);
            if (chdir(directory.c_str()) != 0) _exit(120);
            setenv("ZUBLARK_ALLOW_NO_GAMEMODE", "1", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            setenv("TERM", "xterm", 1);
            execl(ZUBLARK_SERVER_PATH, ZUBLARK_SERVER_PATH, static_cast<char*>(nullptr));
            _exit(121);
        }
    }

    void Type(std::string_view bytes) {
        ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Feeds the server's output into the model until `shown` holds.
    bool WaitFor(const std::function<bool()>& shown, std::chrono::milliseconds timeout = 30s) {
        std::string chunk;
        return ReadUntil(
            pty.master, chunk,
            [&] {
                model.Feed(chunk);
                chunk.clear();
                return shown();
            },
            timeout);
    }

    // The last row that contains `text`, or -1.
    int RowContaining(const std::string& text) const {
        for (int row = model.Rows() - 1; row >= 0; --row) {
            if (model.RowText(row).find(text) != std::string::npos) return row;
        }
        return -1;
    }
    // The row with the terminal cursor shows exactly `text`.
    bool InputShows(const std::string& text) const {
        return model.RowText(model.CursorRow()) == text;
    }

    PtyPair pty;
    fs::path directory;
    pid_t server = -1;
    TerminalModel model{80, 25};
};

TEST_F(ServerOnTerminal, TypedLineRunsAndExitRestoresTheTerminal) {
    const termios before = AttributesOf(pty.slave);
    StartServer();

    ASSERT_TRUE(WaitFor([&] {
        return model.RowText(0) == "ZUBLARK" && RowContaining("Started") > 0 && InputShows(">");
    })) << model.Picture();
    EXPECT_EQ(model.At(0, 79).foreground, 10);  // bright green
    EXPECT_EQ(model.At(0, 79).background, 8);   // on dark grey

    // "echx" Backspace "o hello wrld", three times Left, "o": echo hello world
    Type("echx\x7fo hello wrld\x1b[D\x1b[D\x1b[Do");
    ASSERT_TRUE(WaitFor([&] { return InputShows("> echo hello world"); })) << model.Picture();
    EXPECT_EQ(model.CursorColumn(), 2 + 13);  // just after the inserted "o"
    const int typedRow = model.CursorRow();

    Type("\r");
    ASSERT_TRUE(WaitFor([&] { return InputShows(">") && model.CursorRow() > typedRow + 1; }))
        << model.Picture();
    const int echoRow = RowContaining("> echo hello world");
    ASSERT_GT(echoRow, 0) << model.Picture();
    EXPECT_EQ(model.RowText(echoRow + 1), "hello world");

    // A variable set by one line and shown by the next, recalled with Up and edited.
    Type("hostname pty-host\r\x1b[A");
    ASSERT_TRUE(WaitFor([&] { return InputShows("> hostname pty-host"); })) << model.Picture();
    Type("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\r");  // leaves "hostname"
    ASSERT_TRUE(WaitFor([&] {
        const int row = RowContaining("> hostname");
        return row > 0 && model.RowText(row) == "> hostname" &&
               model.RowText(row + 1).find("pty-host") != std::string::npos;
    })) << model.Picture();

    // A control character reaches the screen as a symbol and the log as it is.
    Type("echo bell\x07here\r");
    ASSERT_TRUE(WaitFor([&] { return RowContaining("bell\u2407here") > 0 && InputShows(">"); }))
        << model.Picture();

    Type("exit\r");
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (waitpid(server, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        WaitFor([] { return false; }, 100ms);  // keep draining the output
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameAttributes(AttributesOf(pty.slave), before));

    std::ifstream log(directory / "server.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("]hello world\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("]bell\x07here\n"), std::string::npos) << text.str();
}

}  // namespace
