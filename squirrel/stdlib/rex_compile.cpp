// rex_compile.cpp: parses a pattern into a small tree, then emits the backtracking program.
#include "rex_program.h"

#include <algorithm>
#include <optional>

namespace sqstdlib::rex {

namespace {

// Deeper nesting than this is no pattern a person writes; refusing it keeps recursion shallow.
constexpr int kMaxDepth = 200;
// Bounds the tree's height too (stacked quantifiers nest without parentheses), since emitting
// and destroying the tree recurse over it.
constexpr int kMaxHeight = 400;
// Caps the program so counted repetitions cannot blow memory up ("(a{1000}){1000}").
constexpr std::size_t kMaxInstructions = 100000;
// ParseCount checks each digit against this cap as it reads, so the int32 value can never
// overflow; "{10001}" is refused as soon as its fifth digit brings the value to 10001.
constexpr std::int32_t kMaxRepeatCount = 10000;
// Marks a Repeat with no upper bound. Emitted as the max operand of RepeatClass, it makes the
// matcher scan to the subject's end, since that code tests for a negative limit.
constexpr std::int32_t kUnbounded = -1;

// Parse tree node. Concat and Alternation hold any number of children, while Group and Repeat hold
// exactly one. Height is 1 for leaves and is set by SetHeight for composite nodes.
struct Node {
    enum class Kind { Empty, Bytes, StringStart, StringEnd, WordBoundary, NotWordBoundary, Concat, Alternation, Group, Repeat };
    Kind kind = Kind::Empty;
    std::int32_t set = -1;    // Bytes: index into the class table
    std::int32_t group = -1;  // Group: capture index, -1 for (?:...)
    std::int32_t min = 0;     // Repeat bounds; max == kUnbounded for no upper bound
    std::int32_t max = 0;
    int height = 1;
    std::vector<Node> children;
};

// ASCII letters, digits and '_', the same bytes the matcher's word-boundary test uses.
bool IsWordByte(unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The predefined classes, ASCII only so the result does not depend on the process locale.
std::optional<ByteSet> PredefinedClass(char letter) {
    // Evaluates the predicate for all 256 byte values. Comparing the result with negate gives the
    // complement, which is how the uppercase letters in the switch below get their classes.
    auto build = [](auto predicate, bool negate) {
        ByteSet set;
        for (unsigned c = 0; c < 256; ++c) set[c] = predicate(c) != negate;
        return set;
    };
    auto lower = [](unsigned c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](unsigned c) { return c >= 'A' && c <= 'Z'; };
    auto alpha = [&](unsigned c) { return lower(c) || upper(c); };
    auto digit = [](unsigned c) { return c >= '0' && c <= '9'; };
    // Space plus the bytes from '\t' to '\r': tab, newline, vertical tab, form feed and carriage
    // return.
    auto space = [](unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto hex = [&](unsigned c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto control = [](unsigned c) { return c < 32 || c == 127; };
    // Printable bytes other than space that are neither letters nor digits.
    auto punct = [&](unsigned c) { return c > 32 && c < 127 && !alpha(c) && !digit(c); };
    // Any letter not listed yields nullopt, so callers treat the escape as a literal byte instead.
    switch (letter) {
        case 'l': return build(lower, false);
        case 'u': return build(upper, false);
        case 'a': return build(alpha, false);
        case 'A': return build(alpha, true);
        case 'w': return build(IsWordByte, false);
        case 'W': return build(IsWordByte, true);
        case 's': return build(space, false);
        case 'S': return build(space, true);
        case 'd': return build(digit, false);
        case 'D': return build(digit, true);
        case 'x': return build(hex, false);
        case 'X': return build(hex, true);
        case 'c': return build(control, false);
        case 'C': return build(control, true);
        case 'p': return build(punct, false);
        case 'P': return build(punct, true);
        default: return std::nullopt;
    }
}

// Only t, n, r and f map to control bytes; every other character stands for itself, so "\." and
// "\\" are literal.
unsigned char EscapedByte(char c) {
    switch (c) {
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case 'f': return '\f';
        default: return static_cast<unsigned char>(c);
    }
}

// Whether a node can match without consuming a byte. Empty and the assertion kinds fall to the
// default and count as nullable. EmitRepeat uses this to decide whether an unbounded loop needs an
// empty-iteration guard.
bool Nullable(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Bytes: return false;
        case Node::Kind::Concat:
            for (const Node& child : node.children)
                if (!Nullable(child)) return false;
            return true;
        case Node::Kind::Alternation:
            for (const Node& child : node.children)
                if (Nullable(child)) return true;
            return false;
        case Node::Kind::Group: return Nullable(node.children[0]);
        case Node::Kind::Repeat: return node.min == 0 || Nullable(node.children[0]);
        default: return true;
    }
}

}  // namespace

// Parses the pattern into a Node tree, then emits instructions into the caller's Program. The
// parse functions stop as soon as error_ is set, and error_ keeps only the first message.
class Compiler {
public:
    Compiler(Program& program, std::string_view pattern) : program_(program), pattern_(pattern) {}

    // Parses the whole pattern, emits the code, then appends Match. Anchoring and the first-byte
    // filter are computed last because both read the finished code.
    bool Run(const char** error) {
        program_ = Program{};
        if (pattern_.empty()) return Fail(error, "empty expression");
        Node root = ParseAlternation(0);
        // ParseConcat stops at '|' or ')' and alternation consumes only '|', so text left over at
        // top level must start with a stray ')'. For "a)b", parsing stops at position 1.
        if (!error_ && pos_ < pattern_.size()) error_ = "unmatched ')'";
        if (error_) return Fail(error, error_);
        if (!Emit(root)) return Fail(error, error_);
        Push({Op::Match});
        // Only a StringStart at instruction 0 anchors the program. "^a|b" begins with a Split, so
        // Search still tries every start.
        program_.anchoredAtStart_ = !program_.code_.empty() && program_.code_[0].op == Op::StringStart;
        program_.ComputeFirstBytes();
        return true;
    }

private:
    // Clearing the program means a failed compile leaves no partial code or classes behind. The
    // error pointer may be null.
    bool Fail(const char** error, const char* message) {
        program_ = Program{};
        if (error) *error = message;
        return false;
    }

    // Records the height of a composite node and refuses trees too tall to walk safely.
    void SetHeight(Node& node) {
        int tallest = 0;
        for (const Node& child : node.children) tallest = std::max(tallest, child.height);
        node.height = tallest + 1;
        // The first error wins, so a deeper, more specific message is not overwritten.
        if (node.height > kMaxHeight && !error_) error_ = "expression nested too deeply";
    }

    bool AtEnd() const { return pos_ >= pattern_.size(); }
    // The caller must have checked AtEnd first, because pattern_ is indexed without a bound check.
    char Peek() const { return pattern_[pos_]; }

    // Each Bytes node appends its own set without deduplication; the returned index is the set's
    // position in classes_.
    std::int32_t AddSet(const ByteSet& set) {
        program_.classes_.push_back(set);
        return static_cast<std::int32_t>(program_.classes_.size() - 1);
    }

    Node BytesNode(const ByteSet& set) {
        Node node;
        node.kind = Node::Kind::Bytes;
        node.set = AddSet(set);
        return node;
    }

    // Returns the single branch unchanged when there is no '|'. Branches may be Empty: "a|" gives
    // an Empty second branch.
    Node ParseAlternation(int depth) {
        Node first = ParseConcat(depth);
        if (error_ || AtEnd() || Peek() != '|') return first;
        Node alternation;
        alternation.kind = Node::Kind::Alternation;
        alternation.children.push_back(std::move(first));
        while (!error_ && !AtEnd() && Peek() == '|') {
            ++pos_;
            alternation.children.push_back(ParseConcat(depth));
        }
        SetHeight(alternation);
        return alternation;
    }

    Node ParseConcat(int depth) {
        Node concat;
        concat.kind = Node::Kind::Concat;
        while (!error_ && !AtEnd() && Peek() != '|' && Peek() != ')') concat.children.push_back(ParseRepeat(depth));
        // A lone child is returned unwrapped, so plain sequences add no height. With no children
        // the node becomes Empty, as in "()".
        if (concat.children.size() == 1) return std::move(concat.children[0]);
        if (concat.children.empty()) concat.kind = Node::Kind::Empty;
        SetHeight(concat);
        return concat;
    }

    // Quantifiers stack, each one wrapping the previous result. "a*?" becomes Repeat(0,1) around
    // Repeat(0,unbounded), and every layer adds one to the height that kMaxHeight bounds.
    Node ParseRepeat(int depth) {
        Node atom = ParseAtom(depth);
        while (!error_ && !AtEnd()) {
            std::int32_t min = 0, max = 0;
            char c = Peek();
            if (c == '*') min = 0, max = kUnbounded;
            else if (c == '+') min = 1, max = kUnbounded;
            else if (c == '?') min = 0, max = 1;
            else if (c == '{') {
                // Every failure path in ParseBraces sets error_, so a malformed brace such as "a{"
                // is an error rather than a literal '{'.
                if (!ParseBraces(min, max)) return atom;
            } else break;
            // ParseBraces has already consumed everything up to and including '}'; the other
            // quantifiers are a single character.
            if (c != '{') ++pos_;
            Node repeat;
            repeat.kind = Node::Kind::Repeat;
            repeat.min = min;
            repeat.max = max;
            repeat.children.push_back(std::move(atom));
            SetHeight(repeat);
            atom = std::move(repeat);
        }
        return atom;
    }

    // Reads "{n}", "{n,}" or "{n,m}" starting at '{'.
    bool ParseBraces(std::int32_t& min, std::int32_t& max) {
        ++pos_;
        std::optional<std::int32_t> first = ParseCount();
        if (!first) return false;
        min = max = *first;
        if (!AtEnd() && Peek() == ',') {
            ++pos_;
            if (!AtEnd() && Peek() == '}') {
                // "{n,}" means at least n with no upper bound.
                max = kUnbounded;
            } else {
                std::optional<std::int32_t> second = ParseCount();
                if (!second) return false;
                max = *second;
            }
        }
        if (AtEnd() || Peek() != '}') {
            error_ = "expected '}'";
            return false;
        }
        ++pos_;
        // A reversed range such as "{3,2}" is refused. A count given without a comma has max equal
        // to min, so it always passes.
        if (max != kUnbounded && max < min) {
            error_ = "invalid repetition range";
            return false;
        }
        return true;
    }

    // Needs at least one digit; leading zeros are accepted, so "{007}" means 7.
    std::optional<std::int32_t> ParseCount() {
        if (AtEnd() || Peek() < '0' || Peek() > '9') {
            error_ = "number expected in repetition";
            return std::nullopt;
        }
        std::int32_t value = 0;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            value = value * 10 + (Peek() - '0');
            ++pos_;
            if (value > kMaxRepeatCount) {
                error_ = "repetition count too large";
                return std::nullopt;
            }
        }
        return value;
    }

    // Consumes one character. ParseConcat only calls here when not at the end and not at '|' or
    // ')'.
    Node ParseAtom(int depth) {
        char c = Peek();
        ++pos_;
        Node node;
        switch (c) {
            case '(': return ParseGroup(depth);
            case '[': return ParseClass();
            // '.' sets all 256 bits, so it also matches newline and any byte above 127.
            case '.': return BytesNode(ByteSet().set());
            case '^': node.kind = Node::Kind::StringStart; return node;
            case '$': node.kind = Node::Kind::StringEnd; return node;
            case '*':
            case '+':
            case '?':
            // Reached when a quantifier has no atom before it, as in "*a" or "a|+b".
            case '{': error_ = "nothing to repeat"; return node;
            case '\\': return ParseEscape();
            default: {
                ByteSet set;
                set[static_cast<unsigned char>(c)] = true;
                return BytesNode(set);
            }
        }
    }

    // Called just after '('. Depth counts parentheses only; quantifier stacking is bounded through
    // height instead.
    Node ParseGroup(int depth) {
        if (depth + 1 > kMaxDepth) {
            error_ = "expression nested too deeply";
            return Node{};
        }
        Node group;
        group.kind = Node::Kind::Group;
        if (pattern_.substr(pos_, 2) == "?:") {
            pos_ += 2;
        } else {
            // Capture numbers follow the order of the opening parentheses and start at 1. The
            // matcher uses slots 0 and 1 for the whole match.
            group.group = ++program_.groupCount_;
        }
        group.children.push_back(ParseAlternation(depth + 1));
        // A partial node is returned on error; Run discards the tree, and Fail clears the program.
        if (error_) return group;
        if (AtEnd() || Peek() != ')') {
            error_ = "expected ')'";
            return group;
        }
        ++pos_;
        SetHeight(group);
        return group;
    }

    Node ParseEscape() {
        Node node;
        if (AtEnd()) {
            error_ = "trailing backslash";
            return node;
        }
        char c = Peek();
        ++pos_;
        if (c == 'b') {
            node.kind = Node::Kind::WordBoundary;
            return node;
        }
        if (c == 'B') {
            node.kind = Node::Kind::NotWordBoundary;
            return node;
        }
        if (std::optional<ByteSet> set = PredefinedClass(c)) return BytesNode(*set);
        ByteSet set;
        set[EscapedByte(c)] = true;
        return BytesNode(set);
    }

    // Parses the body of "[...]" after the '['; ']' right after '[' or '[^' is a literal.
    Node ParseClass() {
        // Bits are collected first, and negation is applied once at the end, after the whole list
        // has been read.
        ByteSet set;
        bool negate = !AtEnd() && Peek() == '^';
        if (negate) ++pos_;
        bool first = true;
        for (;;) {
            if (AtEnd()) {
                error_ = "expected ']'";
                return Node{};
            }
            char c = Peek();
            ++pos_;
            // The first flag makes "[]a]" and "[^]a]" contain a literal ']'.
            if (c == ']' && !first) break;
            first = false;
            unsigned char low = static_cast<unsigned char>(c);
            if (c == '\\') {
                if (AtEnd()) {
                    error_ = "expected ']'";
                    return Node{};
                }
                char escaped = Peek();
                ++pos_;
                // A predefined class is merged in and skips the range check, so "[\d-z]" holds the
                // digits, '-' and 'z'.
                if (std::optional<ByteSet> predefined = PredefinedClass(escaped)) {
                    set |= *predefined;
                    continue;
                }
                low = EscapedByte(escaped);
            }
            // A '-' just before ']' is literal, so "[a-]" holds 'a' and '-'.
            if (pos_ + 1 < pattern_.size() && Peek() == '-' && pattern_[pos_ + 1] != ']') {
                ++pos_;
                char h = Peek();
                ++pos_;
                unsigned char high = static_cast<unsigned char>(h);
                if (h == '\\') {
                    // A predefined class cannot end a range; "[a-\d]" is an error.
                    if (AtEnd() || PredefinedClass(Peek())) {
                        error_ = "invalid range in character class";
                        return Node{};
                    }
                    high = EscapedByte(Peek());
                    ++pos_;
                }
                // Bytes are compared unsigned, so "[z-a]" fails while ranges may reach bytes above
                // 127.
                if (high < low) {
                    error_ = "invalid range in character class";
                    return Node{};
                }
                // The loop counter is unsigned rather than a byte, so a range ending at 255 still
                // terminates.
                for (unsigned b = low; b <= high; ++b) set[b] = true;
            } else {
                set[low] = true;
            }
        }
        if (negate) set.flip();
        return BytesNode(set);
    }

    // Index the next pushed instruction will get; forward jump targets are recorded here and
    // patched once the target is known.
    std::int32_t Here() const { return static_cast<std::int32_t>(program_.code_.size()); }

    // The cap is checked before each push, so emission stops at the first instruction over the
    // limit.
    bool Push(Instruction instruction) {
        if (program_.code_.size() >= kMaxInstructions) {
            error_ = "expression too big";
            return false;
        }
        program_.code_.push_back(instruction);
        return true;
    }

    // A capturing group wraps its body in GroupOpen and GroupClose; a non-capturing group emits
    // only its body.
    bool Emit(const Node& node) {
        if (error_) return false;
        switch (node.kind) {
            case Node::Kind::Empty: return true;
            case Node::Kind::Bytes: return Push({Op::Class, node.set});
            case Node::Kind::StringStart: return Push({Op::StringStart});
            case Node::Kind::StringEnd: return Push({Op::StringEnd});
            case Node::Kind::WordBoundary: return Push({Op::WordBoundary});
            case Node::Kind::NotWordBoundary: return Push({Op::NotWordBoundary});
            case Node::Kind::Concat:
                for (const Node& child : node.children)
                    if (!Emit(child)) return false;
                return true;
            case Node::Kind::Alternation: return EmitAlternation(node);
            case Node::Kind::Group:
                if (node.group < 0) return Emit(node.children[0]);
                return Push({Op::GroupOpen, node.group}) && Emit(node.children[0]) && Push({Op::GroupClose, node.group});
            case Node::Kind::Repeat: return EmitRepeat(node);
        }
        return false;
    }

    // Each branch but the last is preceded by a Split and followed by a Jump. For "a|b": 0
    // Split(1,3), 1 Class a, 2 Jump 4, 3 Class b. The Split's second target and the Jump targets
    // are patched afterwards; the matcher tries the first target first.
    bool EmitAlternation(const Node& node) {
        std::vector<std::int32_t> jumpsToEnd;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            bool last = i + 1 == node.children.size();
            std::int32_t split = Here();
            if (!last && !Push({Op::Split, split + 1, 0})) return false;
            if (!Emit(node.children[i])) return false;
            if (!last) {
                jumpsToEnd.push_back(Here());
                if (!Push({Op::Jump})) return false;
                program_.code_[split].b = Here();
            }
        }
        for (std::int32_t jump : jumpsToEnd) program_.code_[jump].a = Here();
        return true;
    }

    bool EmitRepeat(const Node& node) {
        const Node& body = node.children[0];
        // A single-class body becomes one RepeatClass with min and max as operands, which the
        // matcher scans greedily and shrinks one byte at a time on backtracking.
        if (body.kind == Node::Kind::Bytes) return Push({Op::RepeatClass, body.set, node.min, node.max});
        // The required copies are emitted inline, so "(ab){3}" repeats the body's code three
        // times; kMaxInstructions bounds how far this can grow.
        for (std::int32_t i = 0; i < node.min; ++i)
            if (!Emit(body)) return false;
        // Layout: loop: Split(loop+1, exit), optional LoopMark, body, optional LoopCheck, Jump
        // loop, exit.
        if (node.max == kUnbounded) {
            // An iteration that consumes nothing must not loop again, or "(a*)*" never ends.
            bool guard = Nullable(body);
            // Guarded loops are numbered in emission order; the matcher places their slots after
            // the capture slots.
            std::int32_t slot = guard ? program_.loopSlots_++ : 0;
            std::int32_t loop = Here();
            if (!Push({Op::Split, loop + 1, 0})) return false;
            if (guard && !Push({Op::LoopMark, slot})) return false;
            if (!Emit(body)) return false;
            if (guard && !Push({Op::LoopCheck, slot})) return false;
            if (!Push({Op::Jump, loop})) return false;
            // The exit target is patched to the instruction just after the back Jump.
            program_.code_[loop].b = Here();
            return true;
        }
        // Each optional copy sits behind its own Split, and every Split skips to the common end,
        // so once one copy is skipped the rest are too. "(ab){0,2}" emits Split, body, Split,
        // body.
        std::vector<std::int32_t> splits;
        for (std::int32_t i = node.min; i < node.max; ++i) {
            splits.push_back(Here());
            // Here() is the Split's own index at this point, so Here()+1 is the start of the body.
            if (!Push({Op::Split, Here() + 1, 0})) return false;
            if (!Emit(body)) return false;
        }
        for (std::int32_t split : splits) program_.code_[split].b = Here();
        return true;
    }

    Program& program_;
    std::string_view pattern_;
    std::size_t pos_ = 0;
    const char* error_ = nullptr;
};

// A worklist walk from instruction 0 that unions the class of every first consuming instruction.
void Program::ComputeFirstBytes() {
    // Walk every path from the start up to its first consuming instruction; assertions are
    // passed over (a superset of bytes is still a correct filter).
    firstBytes_.reset();
    hasFirstBytes_ = false;
    std::vector<bool> seen(code_.size(), false);
    std::vector<std::int32_t> pending{0};
    while (!pending.empty()) {
        std::int32_t pc = pending.back();
        pending.pop_back();
        // Back jumps would loop forever without this check; each instruction is visited at most
        // once.
        if (seen[static_cast<std::size_t>(pc)]) continue;
        seen[static_cast<std::size_t>(pc)] = true;
        const Instruction& in = code_[static_cast<std::size_t>(pc)];
        switch (in.op) {
            case Op::Class: firstBytes_ |= classes_[static_cast<std::size_t>(in.a)]; break;
            case Op::RepeatClass:
                firstBytes_ |= classes_[static_cast<std::size_t>(in.a)];
                // A RepeatClass with min 0 may consume nothing, so the next instruction can also
                // supply the first byte.
                if (in.b == 0) pending.push_back(pc + 1);
                break;
            // Reaching Match means an empty match is possible. Returning here leaves
            // hasFirstBytes_ false, and Search then tries every start.
            case Op::Match: return;  // can match without consuming: every start is a candidate
            case Op::Split:
                pending.push_back(in.a);
                pending.push_back(in.b);
                break;
            case Op::Jump: pending.push_back(in.a); break;
            default: pending.push_back(pc + 1); break;
        }
    }
    // Set only when every path consumes a byte before it can reach Match.
    hasFirstBytes_ = true;
}

// Uses a temporary Compiler over this program. On failure the program is left empty and *error is
// set when error is non-null.
bool Program::Compile(std::string_view pattern, const char** error) { return Compiler(*this, pattern).Run(error); }

}  // namespace sqstdlib::rex
