// sqstdrex_class.cpp: the `regexp` class scripts use; each instance owns one compiled program.
#include "sqstdrex_class.h"

#include "rex_program.h"
#include "stdlib_support.h"

#include <memory>
#include <string_view>

namespace sqstdlib {

namespace {

using rex::Outcome;
using rex::Program;
using rex::Span;

// Marks the class so a method called on a foreign instance is refused instead of misread.
const char kRegexpTypeTag = 0;
// The tag's address, not its value, identifies the class; a distinct static object yields a
// distinct pointer.
SQUserPointer RegexpTypeTag() { return const_cast<char*>(&kRegexpTypeTag); }

// Release hook: frees the Program stored as the instance pointer when the instance is collected.
SQInteger ReleaseProgram(SQUserPointer p, SQInteger /*size*/) {
    delete static_cast<Program*>(p);
    return 1;
}

// The length comes from sq_getsize, so embedded NUL characters stay part of the subject.
std::string_view ArgumentString(HSQUIRRELVM v, SQInteger index) {
    const SQChar* text = nullptr;
    sq_getstring(v, index, &text);
    return {text, static_cast<std::size_t>(sq_getsize(v, index))};
}

// Two failures are told apart: a foreign tag, or the right tag with a null pointer because the
// constructor never ran. The caller must pass a non-null `error`.
const Program* Self(HSQUIRRELVM v, const char** error) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, RegexpTypeTag()))) {
        *error = "invalid type tag";
        return nullptr;
    }
    if (!p) *error = "the regexp was not constructed";
    return static_cast<const Program*>(p);
}

SQInteger Constructor(HSQUIRRELVM v) {
    auto program = std::make_unique<Program>();
    const char* error = nullptr;
    // Compiling before touching the instance means a bad pattern leaves any earlier program in
    // place, and the unique_ptr frees the rejected one.
    if (!program->Compile(ArgumentString(v, 2), &error)) return sq_throwerror(v, error);
    SQUserPointer previous = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &previous, RegexpTypeTag())))
        return sq_throwerror(v, "invalid type tag");
    // Deleting a null pointer is a no-op, so the first construction takes the same path.
    delete static_cast<Program*>(previous);  // constructor() called again on a live instance
    sq_setinstanceup(v, 1, program.release());
    // Set after the pointer, so the VM frees the program once the instance is collected.
    sq_setreleasehook(v, 1, ReleaseProgram);
    return 0;
}

// Pushes a table {begin, end} of integer offsets into the subject; sq_newslot at -3 targets the
// table below the key and value.
void PushSpan(HSQUIRRELVM v, const Span& span) {
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, span.begin);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, span.end);
    sq_newslot(v, -3, SQFalse);
}

// Shared by search() and capture(): runs the search and leaves the spans in `captures`.
// Returns SQ_ERROR (error already thrown), 0 (no match) or 1 (match).
SQInteger RunSearch(HSQUIRRELVM v, std::vector<Span>& captures) {
    const char* error = nullptr;
    const Program* program = Self(v, &error);
    if (!program) return sq_throwerror(v, error);
    std::string_view subject = ArgumentString(v, 2);
    // The optional start may equal the subject size, so for "abc" the starts 0 to 3 are accepted.
    SQInteger start = sq_gettop(v) >= 3 ? ArgumentAsInteger(v, 3) : 0;
    if (start < 0 || start > static_cast<SQInteger>(subject.size())) return sq_throwerror(v, "index out of range");
    Outcome outcome = program->Search(subject, static_cast<std::size_t>(start), captures);
    // TooComplex becomes a script error rather than a plain no-match.
    if (outcome == Outcome::TooComplex) return sq_throwerror(v, "regexp match too complex");
    return outcome == Outcome::Match ? 1 : 0;
}

SQInteger Search(HSQUIRRELVM v) {
    std::vector<Span> captures;
    SQInteger result = RunSearch(v, captures);
    // No match returns 0 values, so the script receives null; SQ_ERROR is passed on.
    if (result != 1) return result;
    PushSpan(v, captures[0]);
    return 1;
}

SQInteger Capture(HSQUIRRELVM v) {
    std::vector<Span> captures;
    SQInteger result = RunSearch(v, captures);
    if (result != 1) return result;
    sq_newarray(v, 0);
    // Entry 0 is the whole match and the groups follow in order.
    for (const Span& span : captures) {
        PushSpan(v, span);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger Match(HSQUIRRELVM v) {
    const char* error = nullptr;
    const Program* program = Self(v, &error);
    if (!program) return sq_throwerror(v, error);
    std::vector<Span> captures;
    // match() takes no start offset and needs the whole subject to match.
    Outcome outcome = program->MatchWhole(ArgumentString(v, 2), captures);
    if (outcome == Outcome::TooComplex) return sq_throwerror(v, "regexp match too complex");
    sq_pushbool(v, outcome == Outcome::Match ? SQTrue : SQFalse);
    return 1;
}

SQInteger SubexpCount(HSQUIRRELVM v) {
    const char* error = nullptr;
    const Program* program = Self(v, &error);
    if (!program) return sq_throwerror(v, error);
    sq_pushinteger(v, static_cast<SQInteger>(program->CaptureCount()));
    return 1;
}

SQInteger TypeOf(HSQUIRRELVM v) {
    sq_pushstring(v, "regexp", -1);
    return 1;
}

// A negative count means "at least that many" parameters; the masks use x for instance, s for
// string, n for number and . for any value.
constexpr SQRegFunction kRegexpMethods[] = {
    {"constructor", Constructor, 2, ".s"},
    {"search", Search, -2, "xsn"},
    {"match", Match, 2, "xs"},
    {"capture", Capture, -2, "xsn"},
    {"subexpcount", SubexpCount, 1, "x"},
    {"_typeof", TypeOf, 1, "x"},
};

}  // namespace

// The guard restores the stack top, which drops the pushed key when class creation fails.
SQRESULT RegisterRegexpClass(HSQUIRRELVM v) {
    StackTopGuard guard(v);
    sq_pushstring(v, "regexp", -1);
    if (SQ_FAILED(PushNewClass(v, false, RegexpTypeTag(), kRegexpMethods))) return SQ_ERROR;
    return sq_newslot(v, -3, SQFalse);
}

}  // namespace sqstdlib
