// Output of scripts: the VM print function and the text conversion of printr.
#include "scripting/script_print.h"

#include <cstdarg>
#include <cstdio>

#include "core/log.h"

void ScriptPrintFunction(HSQUIRRELVM vm, const SQChar* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measure;
    // Measuring consumes a va_list, so a copy is measured and the original fills a buffer of that
    // length; size() + 1 covers the terminator std::string already reserves.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0u, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    // The text goes through "%s" so that percent signs in script output are not read as format
    // directives.
    LogPrintSink(vm, "%s", text.c_str());
}

std::string AnsiToOem(std::string_view text) { return std::string(text); }
