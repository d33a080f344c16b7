// The server log: console front end first, then one append to server.log.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "console/text_format.h"
#include "server_core.h"

namespace {

// The deleter closes the file on every return path of AppendToLogFile.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void AppendToLogFile(LogStamp stamp, std::string_view text) {
    // The file is opened and closed for each message, so every message is flushed to disk before
    // the call returns.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(kLogFileName, "a"));
    if (!file) return;  // already shown on the console; nothing else to do
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stampText[128];
    const char* format = stamp == LogStamp::Square ? "[%d.%m %H:%M:%S]" : "<%d.%m %H:%M:%S>";
    // Only the length strftime reports is written; a stamp that does not fit yields zero and the
    // text goes out unstamped.
    const std::size_t stampLength = std::strftime(stampText, sizeof stampText, format, &local);
    std::fwrite(stampText, 1, stampLength, file.get());
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::fputc('\n', file.get());
}

}  // namespace

void LogText(LogStamp stamp, std::string_view text) {
    // Without a front end, before one is set or after it is reset to null, the message goes only
    // to the file.
    if (ConsoleFrontEnd* frontEnd = gServerCore.FrontEnd()) frontEnd->Output(text);
    AppendToLogFile(stamp, text);
}

namespace {

// The attribute lets the compiler check the format string even though the arguments arrive as a
// va_list.
void LogFormatted(LogStamp stamp, const char* format, std::va_list args)
    __attribute__((format(printf, 2, 0)));
void LogFormatted(LogStamp stamp, const char* format, std::va_list args) {
    LogText(stamp, FormatTextV(format, args));
}

}  // namespace

// LogPrint and LogPrintSink both use the square stamp; only LogPrintEvent uses the angle one.
void LogPrint(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    LogFormatted(LogStamp::Square, format, args);
    va_end(args);
}

void LogPrintEvent(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    LogFormatted(LogStamp::Angle, format, args);
    va_end(args);
}

// The finished text is logged as text, never used as a format.
void LogPrintSink(void*, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    LogFormatted(LogStamp::Square, format, args);
    va_end(args);
}
