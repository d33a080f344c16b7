// The log: stamps, verbatim texts, multi-line messages, and a log file that
// disappears or cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/log.h"
#include "core/server_core.h"
#include "recording_front_end.h"
#include "temp_directory.h"

namespace {

// kSquare matches a stamp of two-digit fields in square brackets, such as "[12.05 09:30:00]", and
// is pasted in front of each expected log line.
const std::string kSquare = R"(\[\d\d\.\d\d \d\d:\d\d:\d\d\])";
// Same stamp layout in angle brackets; LogPrintEvent lines carry this form instead of the square
// one.
const std::string kAngle = R"(<\d\d\.\d\d \d\d:\d\d:\d\d>)";

class LogTest : public ::testing::Test {
protected:
    // Entering the directory makes the log file appear there, so LogFile() can read it back; every
    // message sent to the front end lands in `shown`.
    LogTest() {
        directory.Enter();
        gServerCore.SetFrontEnd(std::make_unique<RecordingFrontEnd>(shown));
    }
    // The recording front end holds a reference to `shown`, so it is removed from the global core
    // before the fixture's members are destroyed.
    ~LogTest() override { gServerCore.SetFrontEnd(nullptr); }
    std::string LogFile() const { return directory.Read(kLogFileName); }

    TempDirectory directory;
    std::vector<std::string> shown;
};

TEST_F(LogTest, EachFunctionStampsItsOwnBrackets) {
    LogPrint("plain %d", 1);
    LogPrintEvent("Started");
    LogPrintSink(nullptr, "from %s", "a script");
    // LogText writes its text verbatim, so "%s" and "%n" reach the file unchanged instead of being
    // read as format directives.
    LogText(LogStamp::Square, "100% %s %n");
    EXPECT_TRUE(std::regex_match(LogFile(), std::regex(kSquare + "plain 1\n" + kAngle +
                                                       "Started\n" + kSquare +
                                                       "from a script\n" + kSquare +
                                                       "100% %s %n\n")))
        << LogFile();
    EXPECT_EQ(shown, (std::vector<std::string>{"plain 1", "Started", "from a script",
                                               "100% %s %n"}));
}

TEST_F(LogTest, MultiLineMessageIsStampedOnce) {
    // The embedded newline does not start a new stamped line: the file gets one stamp before "cvar
    // list" and none before the dashes.
    LogPrint("%s", "cvar list\n--------------");
    EXPECT_TRUE(std::regex_match(LogFile(), std::regex(kSquare + "cvar list\n--------------\n")))
        << LogFile();
    EXPECT_EQ(shown, std::vector<std::string>{"cvar list\n--------------"});
}

TEST_F(LogTest, DeletedLogFileIsCreatedAgain) {
    LogPrint("first");
    // Removing the file between two calls checks that the second message ends up in a freshly
    // created file holding only that line.
    std::filesystem::remove(directory.Path() / kLogFileName);
    LogPrint("second");
    EXPECT_TRUE(std::regex_match(LogFile(), std::regex(kSquare + "second\n"))) << LogFile();
}

TEST_F(LogTest, UnwritableLogStillShowsTheMessage) {
    // A directory with the log's name makes the file impossible to open; the message must still
    // reach the front end.
    std::filesystem::create_directory(directory.Path() / kLogFileName);  // cannot be opened
    LogPrint("shown anyway");
    EXPECT_EQ(shown, std::vector<std::string>{"shown anyway"});
}

}  // namespace
