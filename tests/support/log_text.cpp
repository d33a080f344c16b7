/*
 * Helpers for tests that inspect what a server wrote: whole-file reading, splitting a log into
 * lines with the time stamp cut off, searching and counting those lines, and a polling loop with a
 * deadline.
 */
#include "log_text.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

std::string ReadTextFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> StampFreeLines(const std::string& text, bool withSpace) {
    static const std::regex stamp(R"(^[\[<]\d\d\.\d\d \d\d:\d\d:\d\d[\]>])");
    // With `withSpace`, "[03.14 12:00:05] Ready" becomes "Ready" rather than " Ready". Lines that
    // do not start with a stamp are kept as they are.
    static const std::regex stampAndSpace(R"(^[\[<]\d\d\.\d\d \d\d:\d\d:\d\d[\]>] ?)");
    const std::regex& pattern = withSpace ? stampAndSpace : stamp;
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline splits on '\n' only, so a trailing '\r' stays part of the line.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(std::regex_replace(line, pattern, "", std::regex_constants::format_first_only));
    return lines;
}

int FindLine(const std::vector<std::string>& lines, std::string_view line, int from) {
    for (int index = std::max(from, 0); index < static_cast<int>(lines.size()); ++index) {
        if (lines[static_cast<std::size_t>(index)] == line) return index;
    }
    return -1;
}

int CountLines(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::string MissingInOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines) {
    int from = 0;
    for (const std::string& line : lines) {
        // Each line is looked for after the previous match, so a repeated line needs its own later
        // occurrence. With log a,b,a the lines a,a are found at 0 and 2, but b,b reports "b".
        const int found = FindLine(log, line, from);
        if (found < 0) return line;
        from = found + 1;
    }
    return {};
}

int CountOccurrences(const std::string& haystack, const std::string& text) {
    // An empty `text` would never move the search forward, so it counts as zero.
    if (text.empty()) return 0;
    int count = 0;
    // Searching resumes after each match, so "aa" occurs twice in "aaaa", not three times.
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size()))
        ++count;
    return count;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout,
               const std::function<bool()>& gone) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // `done` is checked before the deadline, so a zero timeout still asks it once.
        if (done()) return true;
        if (gone && gone()) return done();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
