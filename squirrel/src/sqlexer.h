// sqlexer.h - turns script text into tokens.
#pragma once

#include <string>

#include "squirrel.h"

// Token codes start at 258 so they never collide with single-character tokens, which lex() returns
// as their own character codes. TK_EOF is 0.
enum SQToken {
    TK_EOF = 0,
    TK_IDENTIFIER = 258, TK_STRING_LITERAL, TK_INTEGER, TK_FLOAT,
    TK_BASE, TK_DELETE, TK_EQ, TK_NE, TK_LE, TK_GE, TK_SWITCH, TK_ARROW, TK_AND, TK_OR, TK_IF, TK_ELSE,
    TK_WHILE, TK_BREAK, TK_FOR, TK_DO, TK_NULL, TK_FOREACH, TK_IN, TK_NEWSLOT, TK_MODULO, TK_LOCAL,
    TK_CLONE, TK_FUNCTION, TK_RETURN, TK_TYPEOF, TK_UMINUS, TK_PLUSEQ, TK_MINUSEQ, TK_CONTINUE, TK_YIELD,
    TK_TRY, TK_CATCH, TK_THROW, TK_SHIFTL, TK_SHIFTR, TK_RESUME, TK_DOUBLE_COLON, TK_CASE, TK_DEFAULT,
    TK_THIS, TK_PLUSPLUS, TK_MINUSMINUS, TK_PARENT, TK_USHIFTR, TK_CLASS, TK_EXTENDS, TK_CONSTRUCTOR,
    TK_INSTANCEOF, TK_VARPARAMS, TK_VARGC, TK_VARGV, TK_TRUE, TK_FALSE, TK_MULEQ, TK_DIVEQ, TK_MODEQ,
    TK_ATTR_OPEN, TK_ATTR_CLOSE, TK_STATIC, TK_ENUM, TK_CONST, TK_DELEGATE
};

// A compile error: message plus position; thrown by the lexer and the compiler.
struct SQCompileError {
    std::string message;
};

// Produces tokens on demand. The caller calls lex() and then reads the current token's payload
// through text(), intValue() or floatValue(). Each payload stays valid only until the next lex()
// call overwrites it.
class SQLexer {
public:
    explicit SQLexer(std::string source);
    int lex();                 // advances; returns the new current token
    int token() const { return token_; }
    int prevToken() const { return prevtoken_; }
    const std::string& text() const { return text_; }  // identifier / string literal
    SQInteger intValue() const { return ivalue_; }
    SQFloat floatValue() const { return fvalue_; }
    int line() const { return line_; }
    int column() const { return column_; }
    [[noreturn]] void error(const std::string& msg) const;
    static const char* keywordText(int tok);

private:
    // Returns the current byte as an unsigned value from 0 to 255, or 0 past the end, so lookahead
    // never reads out of bounds.
    int cur() const { return pos_ < src_.size() ? (unsigned char)src_[pos_] : 0; }
    // Applies the same bound rule to a byte further ahead, e.g. peek() is the byte after cur().
    int peek(size_t ahead = 1) const { return pos_ + ahead < src_.size() ? (unsigned char)src_[pos_ + ahead] : 0; }
    void next();
    int readString(int delim, bool verbatim);
    int readNumber();
    int readIdentifier();
    void blockComment();

    std::string src_;
    size_t pos_ = 0;
    int token_ = TK_EOF;
    int prevtoken_ = TK_EOF;
    std::string text_;
    SQInteger ivalue_ = 0;
    SQFloat fvalue_ = 0;
    int line_ = 1;
    // Both line_ and column_ count from 1.
    int column_ = 1;
};
