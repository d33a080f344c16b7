// rex_match.cpp: runs a compiled pattern with an explicit backtracking stack and a step budget.
#include "rex_program.h"

#include <algorithm>

namespace sqstdlib::rex {

namespace {

// A hostile pattern can need exponential time; past this many steps per search (plus a share
// per subject byte) we give up with an error instead of hanging the host.
constexpr std::uint64_t kBaseStepBudget = 20'000'000;
constexpr std::uint64_t kStepsPerSubjectByte = 64;
// Each entry is 24 bytes: this bounds the backtracking memory of one search to about 100 MB.
constexpr std::size_t kMaxBacktrackEntries = 4'000'000;

bool IsWordByte(std::string_view s, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(s.size())) return false;
    unsigned char c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

struct Program::Backtrack {
    enum Kind : std::int32_t { Branch, Shrink, Restore };
    Kind kind;
    std::int32_t index;  // Branch/Shrink: pc to resume at; Restore: slot
    std::int64_t a;      // Branch: position; Shrink: lowest end; Restore: old value
    std::int64_t b;      // Shrink: current end
};

// State shared by the attempts of one search: the budget spans them all.
struct Program::Run {
    Run(const Program& program, std::string_view text)
        : subject(text),
          slots(static_cast<std::size_t>(2 * (program.groupCount_ + 1) + program.loopSlots_)),
          budget(kBaseStepBudget + kStepsPerSubjectByte * static_cast<std::uint64_t>(text.size())) {}
    std::string_view subject;
    std::vector<std::int64_t> slots;
    std::vector<Backtrack> stack;
    std::uint64_t budget;
};

Outcome Program::RunAt(Run& run, std::int64_t start, bool whole) const {
    const std::string_view subject = run.subject;
    const std::int64_t length = static_cast<std::int64_t>(subject.size());
    const unsigned char* text = reinterpret_cast<const unsigned char*>(subject.data());
    std::vector<std::int64_t>& slots = run.slots;
    std::vector<Backtrack>& stack = run.stack;
    std::uint64_t& budget = run.budget;
    std::fill(slots.begin(), slots.end(), -1);
    stack.clear();
    std::int32_t pc = 0;
    std::int64_t pos = start;

    auto save = [&](std::int32_t slot, std::int64_t value) {
        stack.push_back({Backtrack::Restore, slot, slots[static_cast<std::size_t>(slot)], 0});
        slots[static_cast<std::size_t>(slot)] = value;
    };

    for (;;) {
        if (budget == 0 || stack.size() > kMaxBacktrackEntries) return Outcome::TooComplex;
        --budget;
        const Instruction& in = code_[static_cast<std::size_t>(pc)];
        bool ok = true;
        switch (in.op) {
            case Op::Class:
                ok = pos < length && classes_[static_cast<std::size_t>(in.a)][text[pos]];
                if (ok) ++pos, ++pc;
                break;
            case Op::RepeatClass: {
                const ByteSet& set = classes_[static_cast<std::size_t>(in.a)];
                std::int64_t limit = in.c < 0 ? length : std::min(length, pos + in.c);
                std::int64_t end = pos;
                while (end < limit && set[text[end]]) ++end;
                // The scan costs steps too, so "a*" over a long subject from every start is bounded.
                std::uint64_t scanned = static_cast<std::uint64_t>(end - pos);
                budget = budget > scanned ? budget - scanned : 0;
                ok = end - pos >= in.b;
                if (ok) {
                    if (end > pos + in.b) stack.push_back({Backtrack::Shrink, pc + 1, pos + in.b, end});
                    pos = end;
                    ++pc;
                }
                break;
            }
            case Op::StringStart:
                ok = pos == 0;
                ++pc;
                break;
            case Op::StringEnd:
                ok = pos == length;
                ++pc;
                break;
            case Op::WordBoundary:
            case Op::NotWordBoundary:
                ok = (IsWordByte(subject, pos - 1) != IsWordByte(subject, pos)) == (in.op == Op::WordBoundary);
                ++pc;
                break;
            case Op::Split:
                stack.push_back({Backtrack::Branch, in.b, pos, 0});
                pc = in.a;
                break;
            case Op::Jump: pc = in.a; break;
            case Op::GroupOpen:
                // A repeated group keeps its first iteration: once closed it is not recorded again.
                if (slots[static_cast<std::size_t>(2 * in.a + 1)] < 0) save(2 * in.a, pos);
                ++pc;
                break;
            case Op::GroupClose:
                if (slots[static_cast<std::size_t>(2 * in.a + 1)] < 0) save(2 * in.a + 1, pos);
                ++pc;
                break;
            case Op::LoopMark:
                save(2 * (groupCount_ + 1) + in.a, pos);
                ++pc;
                break;
            case Op::LoopCheck:
                ok = slots[static_cast<std::size_t>(2 * (groupCount_ + 1) + in.a)] != pos;
                ++pc;
                break;
            case Op::Match:
                if (!whole || pos == length) {
                    slots[0] = start;
                    slots[1] = pos;
                    return Outcome::Match;
                }
                ok = false;
                break;
        }
        if (ok) continue;
        // Fail: undo recorded slots until the most recent alternative, then resume there.
        for (;;) {
            if (stack.empty()) return Outcome::NoMatch;
            Backtrack& top = stack.back();
            if (top.kind == Backtrack::Restore) {
                slots[static_cast<std::size_t>(top.index)] = top.a;
                stack.pop_back();
                continue;
            }
            if (top.kind == Backtrack::Branch) {
                pc = top.index;
                pos = top.a;
                stack.pop_back();
                break;
            }
            pc = top.index;
            pos = --top.b;
            if (top.b == top.a) stack.pop_back();
            break;
        }
    }
}

void Program::CollectCaptures(const Run& run, std::vector<Span>& captures) const {
    captures.assign(CaptureCount(), Span{});
    for (std::size_t i = 0; i < captures.size(); ++i) {
        std::int64_t begin = run.slots[2 * i], end = run.slots[2 * i + 1];
        if (begin >= 0 && end >= 0) captures[i] = {begin, end};
    }
}

Outcome Program::Search(std::string_view subject, std::size_t from, std::vector<Span>& captures) const {
    Run run(*this, subject);
    // '^' only matches at the start of the subject, so an anchored pattern has one place to try.
    std::size_t last = anchoredAtStart_ ? 0 : subject.size();
    for (std::size_t start = from; start <= last; ++start) {
        if (hasFirstBytes_) {
            while (start < last && !firstBytes_[static_cast<unsigned char>(subject[start])]) ++start;
            if (start >= subject.size()) break;
        }
        Outcome outcome = RunAt(run, static_cast<std::int64_t>(start), false);
        if (outcome == Outcome::Match) CollectCaptures(run, captures);
        if (outcome != Outcome::NoMatch) return outcome;
    }
    return Outcome::NoMatch;
}

Outcome Program::MatchWhole(std::string_view subject, std::vector<Span>& captures) const {
    Run run(*this, subject);
    Outcome outcome = RunAt(run, 0, true);
    if (outcome == Outcome::Match) CollectCaptures(run, captures);
    return outcome;
}

}  // namespace sqstdlib::rex
