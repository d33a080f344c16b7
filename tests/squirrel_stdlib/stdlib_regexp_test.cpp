// Tests of the regular-expression matcher through its C API (sqstd_rex_*).
#include "sqstdstring.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Lets RexPtr call sqstd_rex_free when it goes out of scope, so an early ASSERT return in a test
// does not leak the compiled program.
struct RexDeleter {
    void operator()(SQRex* exp) const { sqstd_rex_free(exp); }
};
using RexPtr = std::unique_ptr<SQRex, RexDeleter>;

// The compiler always gets a non-null error slot: callers that pass nothing get a local one whose
// value is dropped. A null result means the pattern was refused.
RexPtr Compile(const std::string& pattern, const SQChar** error = nullptr) {
    const SQChar* ignored = nullptr;
    return RexPtr(sqstd_rex_compile(pattern.c_str(), error ? error : &ignored));
}

// Every capture of the last match as "begin,end" ("-" for a group that took no part).
std::string Captures(SQRex* exp, const char* subject) {
    // Index 0 is the whole match and 1.. are groups in order of their opening parenthesis. Offsets
    // are taken from `subject`, so it must be the string that was searched. For "(x)|(y)" on "y"
    // the result is "0,1 - 0,1".
    std::string out;
    for (SQInteger i = 0; i < sqstd_rex_getsubexpcount(exp); ++i) {
        SQRexMatch match{};
        // Every index below the count must be accepted. The match is zero-initialised, so a failed
        // lookup still prints "-" for that slot.
        EXPECT_TRUE(sqstd_rex_getsubexp(exp, i, &match));
        if (!out.empty()) out += ' ';
        out += match.begin ? std::to_string(match.begin - subject) + "," + std::to_string(match.begin - subject + match.len)
                           : std::string("-");
    }
    return out;
}

// A pattern, the text searched, and the string Captures must return for it.
struct SearchCase {
    const char* pattern;
    const char* subject;
    const char* captures;  // nullptr: no match
};

// Lets gtest print a failing parameter as "pattern on subject" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.pattern << " on " << c.subject; }

class RegexpSearch : public testing::TestWithParam<SearchCase> {};

// Besides the captures, checks that the begin/end pair reported by the search is exactly group 0.
TEST_P(RegexpSearch, FindsLeftmostMatchAndCaptures) {
    const SearchCase& c = GetParam();
    const SQChar* error = nullptr;
    RexPtr exp = Compile(c.pattern, &error);
    ASSERT_TRUE(exp) << error;
    const SQChar* begin = nullptr;
    const SQChar* end = nullptr;
    SQBool found = sqstd_rex_search(exp.get(), c.subject, &begin, &end);
    // A null `captures` marks a case where the search must find nothing, and the out pointers are
    // then not looked at.
    if (!c.captures) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(Captures(exp.get(), c.subject), c.captures);
    SQRexMatch whole{};
    sqstd_rex_getsubexp(exp.get(), 0, &whole);
    EXPECT_EQ(begin, whole.begin);
    EXPECT_EQ(end, whole.begin + whole.len);
}

// Offsets are half-open byte ranges. In the first case "123" sits at 6..9, "Test" at 10..14 and
// ";" at 14..15, so the whole match is 6,15. "a|ab" on "ab" gives 0,1 because the first
// alternative that succeeds wins, not the longest. "a|b|" on "c" gives 0,0 because the empty third
// alternative matches at the start.
INSTANTIATE_TEST_SUITE_P(
    Syntax, RegexpSearch,
    testing::Values(
        // The manual's own examples.
        SearchCase{R"((\d+) ([a-zA-Z]+)(\p))", "stuff 123 Test;", "6,15 6,9 10,14 14,15"},
        SearchCase{"[a-zA-Z]+", "123 Test;", "4,8"},
        // Literals, '.', anchors, alternation.
        SearchCase{"b.d", "abcde", "1,4"}, SearchCase{"^abc", "xabc", nullptr}, SearchCase{"^ab", "abab", "0,2"},
        SearchCase{"ab$", "abab", "2,4"}, SearchCase{"x$", "xa", nullptr}, SearchCase{"cat|dog", "hotdog", "3,6"},
        SearchCase{"a|ab", "ab", "0,1"}, SearchCase{"a|b|", "c", "0,0"},
        // Groups: numbering by opening parenthesis, non-capturing groups, first iteration kept.
        SearchCase{"((a)(b))", "ab", "0,2 0,2 0,1 1,2"}, SearchCase{"(?:ab)+(c)", "ababc", "0,5 4,5"},
        SearchCase{"(a)+", "aaa", "0,3 0,1"}, SearchCase{"(a|b)+", "ba", "0,2 0,1"},
        SearchCase{"(x)|(y)", "y", "0,1 - 0,1"},
        // Greedy closures and counted repetition, with backtracking.
        SearchCase{"a*", "aaa", "0,3"}, SearchCase{"a+b", "caaab", "1,5"}, SearchCase{"ab?c", "ac", "0,2"},
        SearchCase{"x{2}", "xxx", "0,2"}, SearchCase{"x{2,}", "xxxxx", "0,5"}, SearchCase{"x{2,3}", "xxxxx", "0,3"},
        SearchCase{"x{3}", "xx", nullptr}, SearchCase{"a.*b", "a1b2b3", "0,5"}, SearchCase{"(ab){2}", "ababab", "0,4 0,2"},
        SearchCase{"(a*)*b", "aab", "0,3 0,2"}, SearchCase{"(a|ab)(c|bcd)", "abcd", "0,4 0,1 1,4"},
        // Classes: ranges, negation, a leading ']' or '-', escapes inside.
        SearchCase{"[b-d]+", "abcde", "1,4"}, SearchCase{"[^a-c]+", "abcdef", "3,6"}, SearchCase{"[]a]+", "x]a]", "1,4"},
        SearchCase{"[-a]+", "b-a-", "1,4"}, SearchCase{R"([\d\s]+)", "ab1 2c", "2,5"}, SearchCase{R"([\]]+)", "a]]", "1,3"},
        // Escapes and predefined classes.
        SearchCase{R"(\t)", "a\tb", "1,2"}, SearchCase{R"(\n\r\f)", "\n\r\f", "0,3"}, SearchCase{R"(\.)", "a.b", "1,2"},
        SearchCase{R"(\l+)", "ABcdE", "2,4"}, SearchCase{R"(\u+)", "abCDe", "2,4"}, SearchCase{R"(\a+)", "12ab3", "2,4"},
        SearchCase{R"(\A+)", "ab12c", "2,4"}, SearchCase{R"(\w+)", "  a_1 ", "2,5"}, SearchCase{R"(\W+)", "ab-+c", "2,4"},
        SearchCase{R"(\s+)", "a \t\nb", "1,4"}, SearchCase{R"(\S+)", "  ab ", "2,4"}, SearchCase{R"(\d+)", "ab12c", "2,4"},
        SearchCase{R"(\D+)", "12ab3", "2,4"}, SearchCase{R"(\x+)", "zz0fAg", "2,5"}, SearchCase{R"(\X+)", "0fzz1", "2,4"},
        SearchCase{R"(\c)", "ab\x01", "2,3"}, SearchCase{R"(\C+)", "\x01" "ab\x02", "1,3"}, SearchCase{R"(\p+)", "ab;,c", "2,4"},
        SearchCase{R"(\P+)", ";ab,", "1,3"}, SearchCase{R"(\bfoo\b)", "afoo foo", "5,8"}, SearchCase{R"(\Bo)", "o fo", "3,4"}));

// Unlike search, match must consume the whole subject. So "a|ab" on "ab" succeeds by backtracking
// into the second alternative, and "x*" matches the empty string.
TEST(RegexpMatch, MatchRequiresTheWholeString) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    const Case cases[] = {{"a+", "aaa", true}, {"a+", "aab", false}, {"a+", "baa", false},
                          {"(a|ab)(c|bcd)(d*)", "abcd", true}, {"x*", "", true}, {"a|ab", "ab", true}};
    for (const Case& c : cases) {
        RexPtr exp = Compile(c.pattern);
        ASSERT_TRUE(exp) << c.pattern;
        EXPECT_EQ(sqstd_rex_match(exp.get(), c.subject) != SQFalse, c.matches) << c.pattern << " on " << c.subject;
    }
}

// With the end at text+4, the run "bbb" at 2..5 is cut to 2..4. The first two bytes hold only
// "aa", so nothing is found there.
TEST(RegexpSearch, SearchRangeStopsAtTheGivenEnd) {
    RexPtr exp = Compile("b+");
    const char* text = "aabbbcbb";
    const SQChar* begin = nullptr;
    const SQChar* end = nullptr;
    ASSERT_TRUE(sqstd_rex_searchrange(exp.get(), text, text + 4, &begin, &end));
    EXPECT_EQ(begin - text, 2);
    EXPECT_EQ(end - text, 4);
    EXPECT_FALSE(sqstd_rex_searchrange(exp.get(), text, text + 2, &begin, &end));
}

// The count includes the whole match, so two groups give 3 and the valid indices are 0..2.
TEST(RegexpSearch, SubexpressionIndexOutOfRangeIsRefused) {
    RexPtr exp = Compile("(a)(b)");
    EXPECT_EQ(sqstd_rex_getsubexpcount(exp.get()), 3);
    SQRexMatch match{};
    EXPECT_FALSE(sqstd_rex_getsubexp(exp.get(), 3, &match));
    EXPECT_FALSE(sqstd_rex_getsubexp(exp.get(), -1, &match));
}

// Each pattern must give a null program together with a non-empty message.
TEST(RegexpCompile, MalformedPatternsReportAnError) {
    const char* patterns[] = {"", "(", "(a", ")", "a)", "[a", "[^", "*a", "a|*", "+", "?", "{2}", "a{", "a{x}",
                              "a{2", "a{3,2}", "a{99999}", "[z-a]", "a\\", R"([a-\d])"};
    for (const char* pattern : patterns) {
        const SQChar* error = nullptr;
        EXPECT_FALSE(Compile(pattern, &error)) << pattern;
        ASSERT_NE(error, nullptr) << pattern;
        EXPECT_STRNE(error, "") << pattern;
    }
}

// Patterns a hostile script might send: each must fail cleanly, quickly, and without recursion
// deep enough to overflow the native stack.
TEST(RegexpHostile, DeepNestingAndHugeProgramsAreRefused) {
    // The patterns are 100000 nested groups, 100000 stacked closures, a group of 100000 '?', and
    // four nested counts that multiply to 100^4 repetitions. Each must be refused at compile time.
    const std::string patterns[] = {std::string(100000, '(') + "a" + std::string(100000, ')'),
                                    "a" + std::string(100000, '*'), "(" + std::string(100000, '?') + ")",
                                    "((((a{100}){100}){100}){100})"};
    for (const std::string& pattern : patterns) {
        const SQChar* error = nullptr;
        EXPECT_FALSE(Compile(pattern, &error)) << pattern.substr(0, 20);
    }
}

TEST(RegexpHostile, CatastrophicBacktrackingGivesUp) {
    // The subject is 5000 'a' followed by 'b'. None of the patterns can match it, so false is the
    // only right result, and the test also relies on each search returning.
    std::string subject(5000, 'a');
    subject += 'b';
    for (const char* pattern : {"(a|aa)*c", "(a*)*$x", "(x+x+)+y", "(a+)+c"}) {
        RexPtr exp = Compile(pattern);
        ASSERT_TRUE(exp) << pattern;
        const SQChar* begin = nullptr;
        const SQChar* end = nullptr;
        EXPECT_FALSE(sqstd_rex_search(exp.get(), subject.c_str(), &begin, &end)) << pattern;
    }
}

TEST(RegexpHostile, EmptyLoopsTerminate) {
    // Each of these patterns has a loop whose body can match nothing. The results are ignored: the
    // test passes as long as every search returns.
    for (const char* pattern : {"(a*)*", "(a?)+b", "(|a)*c", "(()*)*x", "(a*)*b"}) {
        RexPtr exp = Compile(pattern);
        ASSERT_TRUE(exp) << pattern;
        const SQChar* begin = nullptr;
        const SQChar* end = nullptr;
        sqstd_rex_search(exp.get(), "aaaaaaaaaaaaaaaaaaaa", &begin, &end);
    }
    // A nested loop that can match empty must still match when a real match exists.
    RexPtr exp = Compile("(a*)*b");
    EXPECT_TRUE(sqstd_rex_match(exp.get(), "aaab"));
}

TEST(RegexpHostile, LongSubjectsMatchWithoutDeepRecursion) {
    std::string subject;
    // 500000 "ab" pairs plus 'c' give 1000001 bytes. The group keeps its first iteration, so the
    // expected captures are "0,1000001 0,2".
    for (int i = 0; i < 500000; ++i) subject += "ab";
    subject += 'c';
    RexPtr exp = Compile("(ab)*c");
    ASSERT_TRUE(exp);
    EXPECT_TRUE(sqstd_rex_match(exp.get(), subject.c_str()));
    EXPECT_EQ(Captures(exp.get(), subject.c_str()), "0," + std::to_string(subject.size()) + " 0,2");
    exp = Compile(".*c");
    EXPECT_TRUE(sqstd_rex_match(exp.get(), subject.c_str()));
}

}  // namespace
