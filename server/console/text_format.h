// printf-style formatting into std::string, shared by the console and the log.
#pragma once

#include <cstdarg>
#include <string>

// Formats into a text of exactly the needed length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, std::va_list args)
    __attribute__((format(printf, 1, 0)));
