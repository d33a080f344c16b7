// The standalone interpreter: output on stdout, "Error [...]" and a non-zero exit after failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// exitCode stays -1 when popen fails or the process did not exit normally.
struct RunResult {
    std::string output;
    int exitCode;
};

// Writes the script to a temporary directory and runs SQ_BINARY on it with args. Stderr goes to
// /dev/null, so only stdout is returned.
RunResult runSq(const std::string& script, const std::string& args = "") {
    // The process id in the name keeps concurrent test processes from sharing a directory.
    auto dir = std::filesystem::temp_directory_path() / ("sqtool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "script.nut";
    // The temporary ofstream is destroyed at the end of the statement, so the file is complete
    // before the binary reads it.
    std::ofstream(file) << script;
    std::string cmd = std::string(SQ_BINARY) + " " + file.string() + " " + args + " 2>/dev/null";
    RunResult r{"", -1};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::filesystem::remove_all(dir);
    return r;
}

TEST(SqTool, RunsScriptWithArguments) {
    // Arguments "a" and "b" reach the script as vargc 2 and vargv[0..1], giving "2 ab".
    RunResult r = runSq("print(vargc + \" \" + vargv[0] + vargv[1] + \"\\n\")", "a b");
    EXPECT_EQ(r.output, "2 ab\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(SqTool, CompileErrorPrintsHandlerLineAndError) {
    RunResult r = runSq("local x = 1\nx = = 2\n");
    EXPECT_NE(r.output.find("script.nut line = (2) column = (6) : error expression expected\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Error [expression expected]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.exitCode, 0);
}

TEST(SqTool, RuntimeErrorPrintsReportAndFails) {
    RunResult r = runSq("print(\"before\\n\")\nlocal n = null\nn.x = 1\n");
    // rfind with position 0 only matches at the start, so this checks the output begins with the
    // error report.
    EXPECT_EQ(r.output.rfind("before\n\nAN ERROR HAS OCCURED [the index 'x' does not exist]\n\nCALLSTACK\n*FUNCTION [main()] ", 0),
              0u)
        << r.output;
    EXPECT_NE(r.output.find("\nLOCALS\n[this] TABLE\n[n] NULL\nError [the index 'x' does not exist]\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.exitCode, 0);
}

TEST(SqTool, MissingFileFails) {
    // No script is written here. popen captures stdout only, and the error message is expected
    // there.
    FILE* p = popen((std::string(SQ_BINARY) + " /nonexistent/file.nut").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 256> buf{};
    // A single read of at most 255 bytes is enough for the one-line message.
    size_t n = fread(buf.data(), 1, buf.size() - 1, p);
    int status = pclose(p);
    EXPECT_EQ(std::string(buf.data(), n), "Error [cannot open the file]\n");
    EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
