// rex_program.h: a compiled regular expression and the backtracking machine that runs it.
//
// The dialect is the one the string library documents: literals, '.', '^', '$', '|', groups
// '(...)' and '(?:...)', classes '[...]', the greedy closures '*', '+', '?', '{n}', '{n,}',
// '{n,m}', the escapes \t \n \r \f and the predefined classes \l \u \a \A \w \W \s \S \d \D
// \x \X \c \C \p \P, and the assertions \b \B.
//
// Scripts hand us patterns and subjects, so neither may exhaust the native stack or run
// forever: the parser caps nesting depth and program size, and the matcher keeps its
// backtracking state on an explicit, bounded stack and stops after a step budget.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sqstdlib::rex {

enum class Op : std::uint8_t {
    Class,            // consume one byte in classes[a]
    RepeatClass,      // consume between b and c (c < 0: unbounded) bytes in classes[a], greedily
    StringStart,      // '^'
    StringEnd,        // '$'
    WordBoundary,     // '\b'
    NotWordBoundary,  // '\B'
    Split,            // try pc a first, then pc b
    Jump,             // continue at pc a
    GroupOpen,        // record the start of group a
    GroupClose,       // record the end of group a
    LoopMark,         // remember the position in loop slot a
    LoopCheck,        // fail if no byte was consumed since LoopMark of slot a
    Match,
};

struct Instruction {
    Op op;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

using ByteSet = std::bitset<256>;

// One capture: byte offsets into the subject, -1 when the group took no part in the match.
struct Span {
    std::int64_t begin = -1;
    std::int64_t end = -1;
};

enum class Outcome { NoMatch, Match, TooComplex };

class Program {
public:
    // Compiles `pattern`; on failure returns false and sets `error` to a static message.
    bool Compile(std::string_view pattern, const char** error);

    // Number of captures including the whole match (index 0).
    std::size_t CaptureCount() const { return static_cast<std::size_t>(groupCount_) + 1; }

    // Searches `subject` from byte `from` for the leftmost match; `captures` receives
    // CaptureCount() spans on success.
    Outcome Search(std::string_view subject, std::size_t from, std::vector<Span>& captures) const;

    // Succeeds only when the whole of `subject` matches.
    Outcome MatchWhole(std::string_view subject, std::vector<Span>& captures) const;

private:
    friend class Compiler;
    void ComputeFirstBytes();
    struct Backtrack;
    struct Run;

    Outcome RunAt(Run& run, std::int64_t start, bool whole) const;
    void CollectCaptures(const Run& run, std::vector<Span>& captures) const;

    std::vector<Instruction> code_;
    std::vector<ByteSet> classes_;
    std::int32_t groupCount_ = 0;
    std::int32_t loopSlots_ = 0;
    bool anchoredAtStart_ = false;
    // Bytes a match can start with; when a match must consume one, search skips other starts.
    ByteSet firstBytes_;
    bool hasFirstBytes_ = false;
};

}  // namespace sqstdlib::rex
