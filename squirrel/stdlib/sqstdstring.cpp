// sqstdstring.cpp: the string library's global functions (format, strip, lstrip, rstrip, split).
#include "sqstdstring.h"

#include "sqstdrex_class.h"
#include "stdlib_support.h"

#include <string_view>

namespace {

// The length comes from sq_getsize, so embedded NUL characters are kept.
std::string_view ArgumentString(HSQUIRRELVM v, SQInteger index) {
    const SQChar* text = nullptr;
    sq_getstring(v, index, &text);
    return {text, static_cast<std::size_t>(sq_getsize(v, index))};
}

// ASCII space plus the range tab through carriage return (\t \n \v \f \r); it does not depend on
// the locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view StripFront(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view StripBack(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Returns 1 so that callers can return it directly as their count of returned values.
SQInteger PushString(HSQUIRRELVM v, std::string_view s) {
    sq_pushstring(v, s.data(), static_cast<SQInteger>(s.size()));
    return 1;
}

SQInteger Format(HSQUIRRELVM v) {
    SQChar* output = nullptr;
    SQInteger length = 0;
    // On failure SQ_ERROR is passed on unchanged and nothing is pushed.
    if (SQ_FAILED(sqstd_format(v, 2, &length, &output))) return SQ_ERROR;
    sq_pushstring(v, output, length);
    return 1;
}

SQInteger Strip(HSQUIRRELVM v) { return PushString(v, StripBack(StripFront(ArgumentString(v, 2)))); }
SQInteger LStrip(HSQUIRRELVM v) { return PushString(v, StripFront(ArgumentString(v, 2))); }
SQInteger RStrip(HSQUIRRELVM v) { return PushString(v, StripBack(ArgumentString(v, 2))); }

// split(str, separators): the pieces between separator characters, empty pieces left out.
SQInteger Split(HSQUIRRELVM v) {
    std::string_view text = ArgumentString(v, 2);
    std::string_view separators = ArgumentString(v, 3);
    // An empty separator set is refused before the result array is created.
    if (separators.empty()) return sq_throwerror(v, "empty separators string");
    sq_newarray(v, 0);
    std::size_t pieceStart = 0;
    // The loop runs to i == size so that the last piece is closed. For "a,,b," with "," the result
    // is ["a", "b"], because the pieces of zero length between and after separators are skipped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
        if (i > pieceStart) {
            PushString(v, text.substr(pieceStart, i - pieceStart));
            sq_arrayappend(v, -2);
        }
        pieceStart = i + 1;
    }
    return 1;
}

constexpr SQRegFunction kStringFunctions[] = {
    {"format", Format, -2, ".s"},
    {"strip", Strip, 2, ".s"},
    {"lstrip", LStrip, 2, ".s"},
    {"rstrip", RStrip, 2, ".s"},
    {"split", Split, 3, ".ss"},
};

}  // namespace

extern "C" SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
    // Functions go into the table on top; because the guard restores the top, the same table is
    // still on top when the regexp class is added.
    sqstdlib::StackTopGuard guard(v);
    if (SQ_FAILED(sqstdlib::RegisterFunctions(v, -1, kStringFunctions))) return SQ_ERROR;
    return sqstdlib::RegisterRegexpClass(v);
}
