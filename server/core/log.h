// Server log: every operator message goes to the console front end and is
// appended, time-stamped, to "server.log" in the working directory.
#pragma once

#include <string_view>

// "[%d.%m %H:%M:%S]" stamp; used for almost every message.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<%d.%m %H:%M:%S>" stamp; used for "Started" and the connection notices.
void LogPrintEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Print function handed to script machines and plugins; `context` is ignored.
void LogPrintSink(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

enum class LogStamp { Square, Angle };

// Logs a finished text verbatim (a '%' in it is never a format): shows it on
// the active console front end, then appends stamp + text + "\n" to
// "server.log" (open, append, close). Only the first line of a multi-line text
// carries a stamp. If the file cannot be opened the message is only shown.
void LogText(LogStamp stamp, std::string_view text);

// Name of the log file, relative to the working directory.
inline constexpr const char* kLogFileName = "server.log";
