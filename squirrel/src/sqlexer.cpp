// sqlexer.cpp - the tokenizer: literals, keywords, operators, comments.
#include "sqlexer.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace {

// Builds the keyword table once, on first call, as a function-local static. readIdentifier looks
// spellings up here, and keywordText searches it in the other direction.
const std::unordered_map<std::string, int>& keywords() {
    static const std::unordered_map<std::string, int> table = {
        {"while", TK_WHILE},       {"do", TK_DO},           {"if", TK_IF},           {"else", TK_ELSE},
        {"break", TK_BREAK},       {"continue", TK_CONTINUE}, {"return", TK_RETURN}, {"null", TK_NULL},
        {"function", TK_FUNCTION}, {"local", TK_LOCAL},     {"for", TK_FOR},         {"foreach", TK_FOREACH},
        {"in", TK_IN},             {"typeof", TK_TYPEOF},   {"delegate", TK_DELEGATE}, {"delete", TK_DELETE},
        {"try", TK_TRY},           {"catch", TK_CATCH},     {"throw", TK_THROW},     {"clone", TK_CLONE},
        {"yield", TK_YIELD},       {"resume", TK_RESUME},   {"switch", TK_SWITCH},   {"case", TK_CASE},
        {"default", TK_DEFAULT},   {"this", TK_THIS},       {"parent", TK_PARENT},   {"class", TK_CLASS},
        {"extends", TK_EXTENDS},   {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF},
        {"vargc", TK_VARGC},       {"vargv", TK_VARGV},     {"true", TK_TRUE},       {"false", TK_FALSE},
        {"static", TK_STATIC},     {"enum", TK_ENUM},       {"const", TK_CONST}};
    return table;
}

}  // namespace

// Maps a token code back to its spelling by a linear scan of the keyword table. Each code appears
// in the table once, so the map's iteration order does not change the result. Returns nullptr for
// any non-keyword code, such as TK_IDENTIFIER or a single-character token.
const char* SQLexer::keywordText(int tok) {
    for (auto& [k, v] : keywords())
        if (v == tok) return k.c_str();
    return nullptr;
}

// Takes ownership of the source text. A leading byte order mark is skipped by setting pos_,
// without advancing column_.
SQLexer::SQLexer(std::string source) : src_(std::move(source)) {
    // A UTF-8 byte order mark is not part of the program.
    if (src_.size() >= 3 && (unsigned char)src_[0] == 0xEF && (unsigned char)src_[1] == 0xBB &&
        (unsigned char)src_[2] == 0xBF)
        pos_ = 3;
}

// Every lexer error ends lexing by throwing. The thrown object carries only the message text.
void SQLexer::error(const std::string& msg) const { throw SQCompileError{msg}; }

// Moves forward one byte and counts a column. At end of input it does nothing, so loops that keep
// calling it cannot run past src_. Lines are not counted here: each caller that consumes a '\n'
// updates line_ and column_ itself.
void SQLexer::next() {
    if (pos_ < src_.size()) {
        ++pos_;
        ++column_;
    }
}

void SQLexer::blockComment() {
    for (;;) {
        int c = cur();
        // cur() also returns 0 for an embedded NUL byte, so the pos_ check decides whether a 0
        // really means end of input.
        if (c == 0 && pos_ >= src_.size()) error("missing \"*/\" in comment");
        if (c == '*' && peek() == '/') {
            next();
            next();
            return;
        }
        // Newlines inside a comment still advance line_, so later tokens report the right line.
        if (c == '\n') {
            ++line_;
            column_ = 0;
        }
        next();
    }
}

// Returns the next token code and stores it in token_. Single-character tokens use their own
// character code, which is below 258; all others use SQToken values. Once input is exhausted,
// every call returns TK_EOF (0). Whitespace and comments are skipped inside the loop. prevtoken_
// holds the token returned by the previous call, but a newline overwrites it with '\n', so the
// parser can tell that a line break separated two tokens.
int SQLexer::lex() {
    prevtoken_ = token_;
    for (;;) {
        int c = cur();
        // End of input is judged by pos_, not by c. An embedded NUL byte therefore reaches the
        // switch and is rejected there as a control character.
        if (pos_ >= src_.size()) return token_ = TK_EOF;
        switch (c) {
            case '\t': case '\r': case ' ':
                next();
                continue;
            case '\n':
                ++line_;
                // Newlines are never returned as tokens. Recording '\n' here is the only way a
                // line break becomes visible to the caller.
                prevtoken_ = '\n';
                token_ = '\n';
                next();
                column_ = 1;
                continue;
            case '/':
                if (peek() == '*') {
                    next();
                    next();
                    blockComment();
                    continue;
                }
                // A line comment stops before its '\n', so the newline case still runs and counts
                // the line.
                if (peek() == '/') {
                    while (pos_ < src_.size() && cur() != '\n') next();
                    continue;
                }
                next();
                if (cur() == '=') { next(); return token_ = TK_DIVEQ; }
                // Matching is greedy, so "a/>b" lexes as TK_ATTR_CLOSE rather than '/' followed by
                // '>'.
                if (cur() == '>') { next(); return token_ = TK_ATTR_CLOSE; }
                return token_ = '/';
            case '=':
                next();
                if (cur() == '=') { next(); return token_ = TK_EQ; }
                return token_ = '=';
            case '<':
                next();
                if (cur() == '=') { next(); return token_ = TK_LE; }
                // "<-" is matched greedily as TK_NEWSLOT, so "a<-1" never lexes as '<' followed by
                // '-'.
                if (cur() == '-') { next(); return token_ = TK_NEWSLOT; }
                if (cur() == '<') { next(); return token_ = TK_SHIFTL; }
                if (cur() == '/') { next(); return token_ = TK_ATTR_OPEN; }
                return token_ = '<';
            case '>':
                next();
                if (cur() == '=') { next(); return token_ = TK_GE; }
                // Longest match wins: ">>>" gives TK_USHIFTR, ">>" gives TK_SHIFTR and ">" alone
                // gives '>'.
                if (cur() == '>') {
                    next();
                    if (cur() == '>') { next(); return token_ = TK_USHIFTR; }
                    return token_ = TK_SHIFTR;
                }
                return token_ = '>';
            case '!':
                next();
                if (cur() == '=') { next(); return token_ = TK_NE; }
                return token_ = '!';
            case '@':
                next();
                // '@' starts a verbatim string only when a double quote follows it directly;
                // otherwise it is returned as a plain token.
                if (cur() != '"') return token_ = '@';
                return token_ = readString('"', true);
            case '"':
            case '\'':
                return token_ = readString(c, false);
            case '{': case '}': case '(': case ')': case '[': case ']': case ';': case ',': case '?': case '^':
            case '~':
                next();
                return token_ = c;
            case '.':
                next();
                if (cur() != '.') return token_ = '.';
                next();
                // Exactly two dots are an error; only "." and "..." are valid.
                if (cur() != '.') error("invalid token '..'");
                next();
                return token_ = TK_VARPARAMS;
            case '&':
                next();
                if (cur() == '&') { next(); return token_ = TK_AND; }
                return token_ = '&';
            case '|':
                next();
                if (cur() == '|') { next(); return token_ = TK_OR; }
                return token_ = '|';
            case ':':
                next();
                if (cur() == ':') { next(); return token_ = TK_DOUBLE_COLON; }
                return token_ = ':';
            case '*':
                next();
                if (cur() == '=') { next(); return token_ = TK_MULEQ; }
                return token_ = '*';
            case '%':
                next();
                if (cur() == '=') { next(); return token_ = TK_MODEQ; }
                return token_ = '%';
            case '-':
                next();
                if (cur() == '=') { next(); return token_ = TK_MINUSEQ; }
                if (cur() == '-') { next(); return token_ = TK_MINUSMINUS; }
                return token_ = '-';
            case '+':
                next();
                if (cur() == '=') { next(); return token_ = TK_PLUSEQ; }
                if (cur() == '+') { next(); return token_ = TK_PLUSPLUS; }
                return token_ = '+';
            default:
                // Only a leading digit starts a number, so ".5" lexes as '.' followed by the
                // integer 5.
                if (isdigit(c)) return token_ = readNumber();
                if (isalpha(c) || c == '_') return token_ = readIdentifier();
                // Control bytes are rejected. Any other byte, including bytes above 127 in the
                // default C locale, is returned as a single-character token.
                if (iscntrl(c)) error("unexpected character(control)");
                next();
                return token_ = c;
        }
    }
}

// Reads a quoted literal into text_, starting at the opening delimiter. In verbatim strings, a
// doubled delimiter stands for one quote, newlines are kept and backslashes are literal. In
// ordinary strings, a raw newline is an error and backslash escapes are decoded. A single-quoted
// literal must hold exactly one character and yields TK_INTEGER, e.g. 'A' gives 65.
int SQLexer::readString(int delim, bool verbatim) {
    next();  // opening quote
    text_.clear();
    for (;;) {
        if (pos_ >= src_.size()) error("unfinished string");
        int c = cur();
        if (c == delim) {
            // For @"a""b", the doubled quote appends one '"' and skips both characters, giving
            // a"b.
            if (verbatim && peek() == delim) {
                text_ += (char)c;
                next();
                next();
                continue;
            }
            next();
            break;
        }
        if (c == '\n') {
            if (!verbatim) error("newline in a constant");
            ++line_;
            column_ = 0;
            text_ += '\n';
            next();
            continue;
        }
        if (c == '\\' && !verbatim) {
            next();
            int e = cur();
            switch (e) {
                // \x takes one to four hex digits, and the accumulated value is stored as a single
                // char. For example, \x41 gives 0x41.
                case 'x': {
                    next();
                    if (!isxdigit(cur())) error("hexadecimal number expected");
                    unsigned v = 0;
                    for (int n = 0; n < 4 && isxdigit(cur()); ++n) {
                        int d = cur();
                        // Converts one hex digit: '7' gives 7, and 'b' or 'B' gives 11.
                        v = v * 16 + (unsigned)(isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10));
                        next();
                    }
                    text_ += (char)v;
                    // Uses continue to skip the shared next() below, because the digit loop has
                    // already consumed every digit.
                    continue;
                }
                case 't': text_ += '\t'; break;
                case 'a': text_ += '\a'; break;
                case 'b': text_ += '\b'; break;
                case 'n': text_ += '\n'; break;
                case 'r': text_ += '\r'; break;
                case 'v': text_ += '\v'; break;
                case 'f': text_ += '\f'; break;
                case '0': text_ += '\0'; break;
                case '\\': text_ += '\\'; break;
                case '"': text_ += '"'; break;
                case '\'': text_ += '\''; break;
                default: error("unrecognised escaper char");
            }
            // Consumes the escape letter itself.
            next();
            continue;
        }
        text_ += (char)c;
        next();
    }
    if (delim == '\'') {
        if (text_.empty()) error("empty constant");
        if (text_.size() > 1) error("constant too long");
        // The cast through signed char makes bytes above 127 negative, e.g. byte 0xE9 gives -23.
        ivalue_ = (SQInteger)(signed char)text_[0];
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

// Reads a numeric literal that starts at a digit. "0x" introduces hex digits, and a 0 followed by
// another digit introduces octal. Anything else is decimal, and becomes TK_FLOAT if it has a
// fraction or an exponent. Integer values are accumulated in uint64_t and then cast to SQInteger.
int SQLexer::readNumber() {
    size_t start = pos_;
    if (cur() == '0' && (peek() == 'x' || peek() == 'X')) {
        next();
        next();
        uint64_t v = 0;
        int digits = 0;
        while (isxdigit(cur())) {
            int d = cur();
            v = v * 16 + (uint64_t)(isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10));
            ++digits;
            next();
        }
        if (digits == 0) error("hexadecimal number expected");
        // The digit count is checked only after the loop has consumed every hex digit, so at most
        // 16 digits (64 bits) are accepted.
        if (digits > 16) error("too many digits for an Hex number");
        ivalue_ = (SQInteger)v;
        return TK_INTEGER;
    }
    // "0" alone and "0.5" fall through to the decimal path, because octal needs a digit after the
    // 0. "017" gives 15, and "018" is an error.
    if (cur() == '0' && isdigit(peek())) {
        uint64_t v = 0;
        next();
        while (isdigit(cur())) {
            if (cur() > '7') error("invalid octal number");
            v = v * 8 + (uint64_t)(cur() - '0');
            next();
        }
        ivalue_ = (SQInteger)v;
        return TK_INTEGER;
    }
    bool isFloat = false;
    while (isdigit(cur())) next();
    // Digits after the point are optional, so "1." is a float with value 1.0.
    if (cur() == '.') {
        isFloat = true;
        next();
        while (isdigit(cur())) next();
    }
    if (cur() == 'e' || cur() == 'E') {
        isFloat = true;
        next();
        if (cur() == '+' || cur() == '-') next();
        // "1e" or "1e+" with no digits after it is an error.
        if (!isdigit(cur())) error("exponent expected");
        while (isdigit(cur())) next();
    }
    std::string digits = src_.substr(start, pos_ - start);
    // A letter or underscore directly after a decimal or float literal, as in "12ab" or "1.5f", is
    // rejected.
    if (isalpha(cur()) || cur() == '_') error("invalid numeric format");
    if (isFloat) {
        // strtod parses exactly the consumed text, e.g. "2.5e3" gives 2500.
        fvalue_ = (SQFloat)strtod(digits.c_str(), nullptr);
        return TK_FLOAT;
    }
    uint64_t v = 0;
    // On this path the text holds only the characters '0' to '9', because any point or exponent
    // would have taken the float branch.
    for (char ch : digits) v = v * 10 + (uint64_t)(ch - '0');
    ivalue_ = (SQInteger)v;
    return TK_INTEGER;
}

// Reads a run of letters, digits and underscores into text_. Returns the keyword's code if that
// spelling is a keyword, otherwise TK_IDENTIFIER. text_ keeps the spelling in either case.
int SQLexer::readIdentifier() {
    size_t start = pos_;
    while (isalnum(cur()) || cur() == '_') next();
    text_ = src_.substr(start, pos_ - start);
    auto it = keywords().find(text_);
    return it != keywords().end() ? it->second : TK_IDENTIFIER;
}
