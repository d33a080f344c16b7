// Reading files a server wrote, splitting its log into lines, and bounded polling.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The whole file, or empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// One entry per line with the leading "[MM.DD hh:mm:ss]" or "<...>" stamp removed;
// `withSpace` also removes one space after the stamp.
std::vector<std::string> StampFreeLines(const std::string& text, bool withSpace = false);

// Index of the first entry equal to `line` at or after `from`, or -1.
int FindLine(const std::vector<std::string>& lines, std::string_view line, int from = 0);
int CountLines(const std::vector<std::string>& lines, std::string_view line);
// Empty when the lines occur in this order (others may come between); else the first missing.
std::string MissingInOrder(const std::vector<std::string>& log, const std::vector<std::string>& lines);
// Occurrences of `text` anywhere in `haystack`, not overlapping.
int CountOccurrences(const std::string& haystack, const std::string& text);

// Polls `done` every 20 ms until it holds (true) or the timeout passes (false).
// When `gone` holds first, `done` is asked once more and decides.
bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout,
               const std::function<bool()>& gone = {});
