// sqstdformat.cpp: sqstd_format, printf-style formatting of script values.
#include "sqstdstring.h"

#include "stdlib_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Limits of one conversion specification: two digits of width and of precision, twenty
// characters in all (so "%-+ #0" repeated without end is refused too).
constexpr std::size_t kMaxSpecLength = 20;
// For example, "%123d" has three width digits and is refused.
constexpr std::size_t kMaxDigits = 2;

// Flags are accepted in any order and with repetition; only the overall length limit bounds them.
constexpr std::string_view kFlags = "-+ #0";

// Appends snprintf's output for one specification and one argument.
template <typename Value>
void AppendFormatted(std::string& out, const std::string& spec, Value value) {
    // Measures with a null buffer first, then writes into room that includes the terminator and
    // trims it off. For "%5d" and 42, `needed` is 5, so the string grows by 6 and shrinks back by
    // 1. An encoding error or empty output appends nothing.
    int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (needed <= 0) return;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(needed) + 1, spec.c_str(), value);
    out.resize(at + static_cast<std::size_t>(needed));
}

// Formats the script values from `nparam` on according to `format`; on a script error returns
// its message instead.
const char* FormatValues(HSQUIRRELVM v, std::string_view format, SQInteger nparam, std::string& out) {
    const SQInteger top = sq_gettop(v);
    std::size_t n = 0;
    while (n < format.size()) {
        char c = format[n];
        if (c != '%') {
            out.push_back(c);
            ++n;
            continue;
        }
        // "%%" emits one '%' and consumes no argument.
        if (n + 1 < format.size() && format[n + 1] == '%') {
            out.push_back('%');
            n += 2;
            continue;
        }
        std::size_t start = n++;
        while (n < format.size() && kFlags.find(format[n]) != std::string_view::npos) ++n;
        std::size_t digits = 0;
        while (n < format.size() && format[n] >= '0' && format[n] <= '9') ++n, ++digits;
        if (digits > kMaxDigits) return "width format too long";
        if (n < format.size() && format[n] == '.') {
            ++n;
            digits = 0;
            while (n < format.size() && format[n] >= '0' && format[n] <= '9') ++n, ++digits;
            if (digits > kMaxDigits) return "precision format too long";
        }
        // The specification ran to the end of the format without a conversion character.
        if (n >= format.size()) return "invalid format";
        // The length counts from the '%' through the conversion character.
        if (n - start + 1 > kMaxSpecLength) return "format too long";
        char conversion = format[n++];
        // Holds the text before the conversion character; each case below appends its own length
        // modifier, so "%08x" becomes "%08llx".
        std::string spec(format.substr(start, n - 1 - start));
        // Runs out of arguments once `nparam` passes the stack top.
        if (nparam > top) return "not enough paramters for the given format string";
        switch (conversion) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            case 'c': {
                if (!sqstdlib::IsNumber(v, nparam)) return "integer expected for the specified format";
                SQInteger value = sqstdlib::ArgumentAsInteger(v, nparam);
                if (conversion == 'c') {
                    AppendFormatted(out, spec + 'c', static_cast<int>(value));
                } else if (conversion == 'd' || conversion == 'i') {
                    AppendFormatted(out, spec + "ll" + conversion, static_cast<long long>(value));
                } else {
                    // Unsigned conversions show negative values as their unsigned long long image,
                    // so -1 with %x prints all f digits.
                    AppendFormatted(out, spec + "ll" + conversion, static_cast<unsigned long long>(value));
                }
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                if (!sqstdlib::IsNumber(v, nparam)) return "float expected for the specified format";
                AppendFormatted(out, spec + conversion, static_cast<double>(sqstdlib::ArgumentAsFloat(v, nparam)));
                break;
            }
            case 's': {
                const SQChar* text = nullptr;
                // Only real strings are accepted; numbers and other types are not converted.
                if (sq_gettype(v, nparam) != OT_STRING || SQ_FAILED(sq_getstring(v, nparam, &text)))
                    return "string expected for the specified format";
                AppendFormatted(out, spec + 's', text);
                break;
            }
            default: return "invalid format";
        }
        // Each conversion consumes exactly one argument; arguments left over after the format are
        // ignored without error.
        ++nparam;
    }
    return nullptr;
}

}  // namespace

extern "C" SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
    // A negative index counts from the top: with 5 values on the stack, -1 becomes 5.
    if (nformatstringidx < 0) nformatstringidx += sq_gettop(v) + 1;
    const SQChar* format = nullptr;
    if (SQ_FAILED(sq_getstring(v, nformatstringidx, &format))) return sq_throwerror(v, "string expected");
    std::string out;
    // The size comes from sq_getsize, so bytes after an embedded NUL in the format are still
    // processed.
    std::string_view formatView(format, static_cast<std::size_t>(sq_getsize(v, nformatstringidx)));
    if (const char* error = FormatValues(v, formatView, nformatstringidx + 1, out)) return sq_throwerror(v, error);
    // The result lives in the VM's scratchpad; `outlen` excludes the terminator written after the
    // text.
    SQChar* buffer = sq_getscratchpad(v, static_cast<SQInteger>(out.size() + 1));
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    *outlen = static_cast<SQInteger>(out.size());
    *output = buffer;
    return SQ_OK;
}
