// sqstdrex.cpp: the regular-expression C API (sqstd_rex_*).
#include "sqstdstring.h"

#include "rex_program.h"

#include <cstring>
#include <new>
#include <vector>

// Owns one compiled program plus the state of the last successful match, which sqstd_rex_getsubexp
// reads.
struct SQRex {
    sqstdlib::rex::Program program;
    // The last successful match, for sqstd_rex_getsubexp.
    const SQChar* subject = nullptr;
    // Offsets into `subject`; entry 0 is the whole match (sqstd_rex_searchrange reads it), and a
    // span whose begin is negative is reported as no text.
    std::vector<sqstdlib::rex::Span> captures;
};

namespace {

// Only a Match replaces the stored subject and captures, so any other outcome leaves the previous
// match readable; the caller's vector is moved from.
SQBool Remember(SQRex* exp, const SQChar* subject, sqstdlib::rex::Outcome outcome,
                std::vector<sqstdlib::rex::Span>& captures) {
    if (outcome != sqstdlib::rex::Outcome::Match) return SQFalse;
    exp->subject = subject;
    exp->captures = std::move(captures);
    return SQTrue;
}

}  // namespace

// An allocation failure is reported through `error` instead of throwing, and a null pattern
// compiles as the empty string.
extern "C" SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error) {
    SQRex* exp = new (std::nothrow) SQRex;
    if (!exp) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    if (!exp->program.Compile(pattern ? pattern : "", error)) {
        delete exp;
        return nullptr;
    }
    return exp;
}

extern "C" void sqstd_rex_free(SQRex* exp) { delete exp; }

extern "C" SQBool sqstd_rex_match(SQRex* exp, const SQChar* text) {
    std::vector<sqstdlib::rex::Span> captures;
    return Remember(exp, text, exp->program.MatchWhole(text, captures), captures);
}

extern "C" SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                                        const SQChar** out_begin, const SQChar** out_end) {
    // A reversed range is refused and the previous match state is kept.
    if (text_end < text_begin) return SQFalse;
    std::vector<sqstdlib::rex::Span> captures;
    // The view is bounded by text_end, so the text need not be NUL-terminated.
    std::string_view subject(text_begin, static_cast<std::size_t>(text_end - text_begin));
    if (!Remember(exp, text_begin, exp->program.Search(subject, 0, captures), captures)) return SQFalse;
    // Offsets are relative to text_begin; for example, a match spanning {2, 5} gives out_begin =
    // text_begin + 2 and out_end = text_begin + 5.
    if (out_begin) *out_begin = text_begin + exp->captures[0].begin;
    if (out_end) *out_end = text_begin + exp->captures[0].end;
    return SQTrue;
}

extern "C" SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end) {
    // strlen requires a NUL-terminated text.
    return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

// The count comes from the program and not from the last match, so it is valid before any match.
extern "C" SQInteger sqstd_rex_getsubexpcount(SQRex* exp) { return static_cast<SQInteger>(exp->program.CaptureCount()); }

extern "C" SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp) {
    if (n < 0 || n >= sqstd_rex_getsubexpcount(exp)) return SQFalse;
    subexp->begin = nullptr;
    subexp->len = 0;
    // Before any successful match `captures` is empty, so the result stays null with length 0
    // while the call still returns SQTrue.
    if (static_cast<std::size_t>(n) < exp->captures.size()) {
        const sqstdlib::rex::Span& span = exp->captures[static_cast<std::size_t>(n)];
        if (span.begin >= 0) {
            subexp->begin = exp->subject + span.begin;
            subexp->len = span.end - span.begin;
        }
    }
    return SQTrue;
}
