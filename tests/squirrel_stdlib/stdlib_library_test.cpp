// Tests of the string, math, system, blob and io libraries as scripts see them.
#include "stdlib_vm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <unistd.h>

namespace stdlib_test {
namespace {

// Helpers every case may use: line() prints its arguments separated by spaces; fails() returns
// the error a function raises, or "no error".
constexpr const char* kPrelude = R"SQ(
function line(...) {
    local s = "";
    for (local i = 0; i < vargc; i++) s += (i > 0 ? " " : "") + vargv[i];
    print(s + "\n");
}
function fails(f) {
    try { f(); } catch (e) { return e; }
    return "no error";
}
)SQ";

// Each case is a ScriptCase whose script is run after kPrelude and compared with expected.
class StdlibScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(StdlibScript, PrintsExpectedOutput) {
    // A fresh ScriptVm per case keeps globals and state from leaking between cases.
    ScriptVm vm;
    EXPECT_EQ(vm.Run(std::string(kPrelude) + GetParam().script), GetParam().expected);
}

// Uses each case's name as the test-name suffix. gtest requires these to be unique within one
// instantiation and made of letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// Format cases pin printf-style behaviour. For example, 42 under %5d, %-5d and %05d becomes "
// 42", "42   " and "00042", and -1 under %x is ffffffffffffffff, showing 64-bit integers. Floats
// under %d truncate toward zero (3.9 → 3, -3.9 → -3), and extra arguments are ignored. The error
// strings must equal the library's messages character for character.
INSTANTIATE_TEST_SUITE_P(
    Format, StdlibScript,
    testing::Values(
        ScriptCase{"manual_example", R"SQ(print(format("%s %d 0x%02X\n","this is a test :",123,10));)SQ",
                   "this is a test : 123 0x0A\n"},
        ScriptCase{"integer_flags", R"SQ(line(format("[%5d|%-5d|%05d|%+d|% d|%i]", 42, 42, 42, 42, 42, 7));)SQ",
                   "[   42|42   |00042|+42| 42|7]\n"},
        ScriptCase{"integer_bases", R"SQ(line(format("%x %X %o %#x %#o %u", 255, 255, 8, 255, 8, 7));)SQ",
                   "ff FF 10 0xff 010 7\n"},
        ScriptCase{"integers_are_64_bit", R"SQ(line(format("%d %x %u", 0x7FFFFFFFFFFFFFFF, -1, -1));)SQ",
                   "9223372036854775807 ffffffffffffffff 18446744073709551615\n"},
        ScriptCase{"characters", R"SQ(line(format("%c%c%3c", 72, 105, 33));)SQ", "Hi  !\n"},
        ScriptCase{"floats", R"SQ(line(format("%.3f|%e|%g|%G|%10.2f|%-8.1f|", 3.14159, 12345.0, 0.5, 1e-10, 2.5, 1.3));)SQ",
                   "3.142|1.234500e+04|0.5|1E-10|      2.50|1.3     |\n"},
        ScriptCase{"numbers_convert_between_kinds", R"SQ(line(format("%d %d %f %.1e", 3.9, -3.9, 2, 10));)SQ",
                   "3 -3 2.000000 1.0e+01\n"},
        ScriptCase{"strings_and_percent", R"SQ(line(format("%s|%5s|%-4s|%.2s|100%%", "a", "b", "c", "xyz"));)SQ",
                   "a|    b|c   |xy|100%\n"},
        ScriptCase{"no_conversions_and_extra_arguments", R"SQ(line(format("plain"), format("%d", 1, 2), format(""));)SQ",
                   "plain 1 \n"},
        ScriptCase{"errors", R"SQ(
line(fails(function() { format("%s", 5) }));
line(fails(function() { format("%s", null) }));
line(fails(function() { format("%d", "x") }));
line(fails(function() { format("%c", true) }));
line(fails(function() { format("%f", "x") }));
line(fails(function() { format("%d %d", 1) }));
line(fails(function() { format("%y", 1) }));
line(fails(function() { format("%*d", 1, 2) }));
line(fails(function() { format("%n", 1) }));
line(fails(function() { format("%ld", 1) }));
line(fails(function() { format("abc%") }));
line(fails(function() { format("%100d", 1) }));
line(fails(function() { format("%.100f", 1) }));
line(fails(function() { format("%-+ #0-+ #0-+ #0-+ #0d", 1) }));
line(fails(function() { format() }));
)SQ",
                   "string expected for the specified format\n"
                   "string expected for the specified format\n"
                   "integer expected for the specified format\n"
                   "integer expected for the specified format\n"
                   "float expected for the specified format\n"
                   "not enough paramters for the given format string\n"
                   "invalid format\n"
                   "invalid format\n"
                   "invalid format\n"
                   "invalid format\n"
                   "invalid format\n"
                   "width format too long\n"
                   "precision format too long\n"
                   "format too long\n"
                   "wrong number of parameters\n"}),
    CaseName);

// split drops empty tokens: "a,,b," gives 2 pieces, and both "" and ",,," give 0. Any character of
// the separator string splits, so ".-/;" cuts "1.2-3;4/5" into five strings.
INSTANTIATE_TEST_SUITE_P(
    StripSplit, StdlibScript,
    testing::Values(
        ScriptCase{"strip_family",
                   R"SQ(line("[" + strip(" \t a b \r\n") + "]", "[" + lstrip("  ab  ") + "]", "[" + rstrip("  ab  ") + "]",
                        "[" + strip("   ") + "]", "[" + strip("") + "]", "[" + lstrip("x") + "]");)SQ",
                   "[a b] [ab  ] [  ab] [] [] [x]\n"},
        ScriptCase{"split", R"SQ(
local a = split("1.2-3;4/5", ".-/;");
line(a.len(), a[0], a[1], a[2], a[3], a[4], typeof a[0]);
local b = split("a,,b,", ",");
line(b.len(), b[0], b[1]);
line(split("", ",").len(), split(",,,", ",").len(), split("abc", "x")[0]);
line(fails(function() { split("abc", "") }));
line(fails(function() { split("abc") }));
)SQ",
                   "5 1 2 3 4 5 string\n2 a b\n0 0 abc\nempty separators string\nwrong number of parameters\n"}),
    CaseName);

// capture returns an array of {begin, end} tables: entry 0 is the whole match, then one per group.
// Unmatched groups read -1, -1, as in "(x)|(y)" on "zzy" from 1, where c[1] is -1 -1 and c[2] is 2
// 3. A start equal to the string length returns null, while one beyond it is an index error.
// subexpcount includes the whole match, so three groups give 4 and "(?:a)" gives 1. 300 a's
// against "(a|aa)*c" must hit the complexity limit rather than backtrack for ever.
INSTANTIATE_TEST_SUITE_P(
    Regexp, StdlibScript,
    testing::Values(
        ScriptCase{"capture_manual_example", R"SQ(
local ex = regexp(@"(\d+) ([a-zA-Z]+)(\p)");
local string = "stuff 123 Test;";
local res = ex.capture(string);
foreach (i, val in res) print(format("match number[%02d] %s\n", i, string.slice(val.begin, val.end)));
)SQ",
                   "match number[00] 123 Test;\nmatch number[01] 123\nmatch number[02] Test\nmatch number[03] ;\n"},
        ScriptCase{"search_manual_example", R"SQ(
local ex = regexp("[a-zA-Z]+");
local string = "123 Test;";
local res = ex.search(string);
print(string.slice(res.begin, res.end) + "\n");
)SQ",
                   "Test\n"},
        ScriptCase{"match_is_whole_string",
                   R"SQ(line(regexp("a+").match("aaa"), regexp("a+").match("aab"), regexp("a+").match("baa"), regexp("x*").match(""));)SQ",
                   "true false false true\n"},
        ScriptCase{"search_and_capture_from_start", R"SQ(
local r = regexp("b");
line(r.search("abcb").begin, r.search("abcb").end, r.search("abcb", 2).begin, r.search("abcb", 4) == null, r.search("xyz") == null);
local c = regexp("(x)|(y)").capture("zzy", 1);
line(c.len(), c[0].begin, c[0].end, c[1].begin, c[1].end, c[2].begin, c[2].end);
line(regexp("^a").search("aa", 1) == null, regexp("(a)+").capture("aaa")[1].end, regexp("q").capture("abc") == null);
)SQ",
                   "1 2 3 true true\n3 2 3 -1 -1 2 3\ntrue 1 true\n"},
        ScriptCase{"subexpcount_and_typeof",
                   R"SQ(line(regexp(@"(\d+) ([a-zA-Z]+)(\p)").subexpcount(), regexp("(?:a)").subexpcount(), typeof regexp("a"));)SQ",
                   "4 1 regexp\n"},
        ScriptCase{"constructing_again_replaces_the_pattern",
                   R"SQ(local r = regexp("a"); r.constructor("b"); line(r.match("b"), r.match("a"));)SQ", "true false\n"},
        ScriptCase{"errors", R"SQ(
line(fails(function() { regexp("(") }));
line(fails(function() { regexp("") }));
line(fails(function() { regexp("[z-a]") }));
line(fails(function() { regexp("a").search("abc", 4) }));
line(fails(function() { regexp("a").search("abc", -1) }));
line(fails(function() { regexp("a").capture("abc", 10) }));
local s = "";
for (local i = 0; i < 30; i++) s += "aaaaaaaaaa";
line(fails(function() : (s) { regexp("(a|aa)*c").search(s) }));
line(fails(function() : (s) { regexp("(a|aa)*c").match(s) }));
class NotRegexp {}
line(fails(function() { regexp.search.call(NotRegexp(), "a") }));
class Unbuilt extends regexp { constructor() {} }
line(fails(function() { Unbuilt().search("a") }));
)SQ",
                   "expected ')'\nempty expression\ninvalid range in character class\nindex out of range\n"
                   "index out of range\nindex out of range\nregexp match too complex\nregexp match too complex\n"
                   "invalid type tag\nthe regexp was not constructed\n"}),
    CaseName);

// The "constants" case prints RAND_MAX literally. A C library with a different value fails the
// build here instead of failing that case at run time.
static_assert(RAND_MAX == 2147483647, "the constants case below expects the C library's RAND_MAX");

// abs truncates floats and returns integers, so -5.7 gives 5. Printed floats show six significant
// digits, so atan2(1, 0) appears as 1.5708 and PI as 3.14159. srand(42) must replay the same
// rand() sequence.
INSTANTIATE_TEST_SUITE_P(
    Math, StdlibScript,
    testing::Values(
        ScriptCase{"abs_returns_integers",
                   R"SQ(line(abs(-5), abs(5), abs(-5.7), typeof abs(-5.5), abs(-9223372036854775807));)SQ",
                   "5 5 5 integer 9223372036854775807\n"},
        ScriptCase{"float_functions",
                   R"SQ(line(fabs(-2), typeof fabs(-2), sqrt(16), pow(2, 10), floor(2.7), ceil(2.1), typeof floor(1), exp(0), log(1), log10(1000));)SQ",
                   "2 float 4 1024 2 3 float 1 0 3\n"},
        ScriptCase{"trigonometry", R"SQ(line(sin(0), cos(0), tan(0), asin(1), acos(1), atan(1), atan2(1, 0), atan2(0, -1));)SQ",
                   "0 1 0 1.5708 0 0.785398 1.5708 3.14159\n"},
        ScriptCase{"constants", R"SQ(line(PI, typeof PI, RAND_MAX, typeof RAND_MAX);)SQ", "3.14159 float 2147483647 integer\n"},
        ScriptCase{"rand_repeats_after_srand", R"SQ(
srand(42); local a = rand(); local b = rand();
srand(42);
line(a == rand(), b == rand(), a >= 0 && a <= RAND_MAX, typeof a);
)SQ",
                   "true true true integer\n"},
        ScriptCase{"errors", R"SQ(
line(fails(function() { sqrt() }));
line(fails(function() { pow(1) }));
line(fails(function() { abs(1, 2) }));
line(fails(function() { sqrt("x") }) != "no error", fails(function() { atan2(1, null) }) != "no error");
)SQ",
                   "wrong number of parameters\nwrong number of parameters\nwrong number of parameters\ntrue true\n"}),
    CaseName);

// getenv depends on StdlibEnvironment having set ZUBLARK_STDLIB_TEST and unset
// ZUBLARK_STDLIB_UNSET. date months and yday are zero-based. Epoch 0 in UTC is year 1970, month 0,
// day 1, wday 4, yday 0. 951782400 gives 2000-02-29 as month 1, wday 2, yday 59 (31 + 28).
INSTANTIATE_TEST_SUITE_P(
    System, StdlibScript,
    testing::Values(
        ScriptCase{"getenv", R"SQ(line(getenv("ZUBLARK_STDLIB_TEST"), getenv("ZUBLARK_STDLIB_UNSET") == null);)SQ", "hello true\n"},
        ScriptCase{"system", R"SQ(line(system("exit 0"), system("exit 3") != 0);)SQ", "0 true\n"},
        ScriptCase{"clock_and_time", R"SQ(line(typeof clock(), clock() >= 0, typeof time(), time() > 1500000000);)SQ",
                   "float true integer true\n"},
        ScriptCase{"date", R"SQ(
local d = date(0, 'u');
line(d.year, d.month, d.day, d.hour, d.min, d.sec, d.wday, d.yday);
d = date(951782400, 'u');
line(d.year, d.month, d.day, d.wday, d.yday);
local now = date();
line(typeof now.year, now.month >= 0 && now.month <= 11, typeof date(time(), 'l').hour);
line(fails(function() { date(0, 'x') }));
)SQ",
                   "1970 0 1 0 0 0 4 0\n2000 1 29 2 59\ninteger true integer\ninvalid format\n"},
        ScriptCase{"errors", R"SQ(
line(fails(function() { getenv() }));
line(fails(function() { rename("a") }));
line(fails(function() { remove(1) }) != "no error");
)SQ",
                   "wrong number of parameters\nwrong number of parameters\ntrue\n"}),
    CaseName);

// Trace of "stream": writing an 'i' at 0 leaves len 4, tell 4, eos 1. Then s, w, c, b, f, d and l
// add 2+2+1+1+4+8+8 = 26 bytes, so len is 30. seek(-2, 'e') gives 28 and seek(1, 'c') gives 29, so
// readblob(100) returns just 1 byte. resize(2) pulls tell back to 2. b[0] = 4 and b[3] = 1 expect
// little-endian byte order.
INSTANTIATE_TEST_SUITE_P(
    Blob, StdlibScript,
    testing::Values(
        ScriptCase{"stream", R"SQ(
local b = blob(4);
line(b.len(), b.tell(), b.eos() == null, typeof b);
b.writen(0x01020304, 'i');
line(b.len(), b.tell(), b.eos());
b.seek(0);
line(b.readn('i') == 0x01020304, b[0], b[3]);
b.writen(-2, 's'); b.writen(65535, 'w'); b.writen(-1, 'c'); b.writen(255, 'b');
b.writen(1.5, 'f'); b.writen(2.25, 'd'); b.writen(-7, 'l');
line(b.len());
b.seek(4);
line(b.readn('s'), b.readn('w'), b.readn('c'), b.readn('b'), b.readn('f'), b.readn('d'), b.readn('l'));
b.seek(-2, 'e'); line(b.tell());
b.seek(1, 'c'); line(b.tell());
local c = b.readblob(100);
line(c.len(), typeof c, b.tell());
b.resize(2);
line(b.len(), b.tell());
)SQ",
                   "4 0 true blob\n4 4 1\ntrue 4 1\n30\n-2 65535 -1 255 1.5 2.25 -7\n28\n29\n1 blob 30\n2 2\n"},
        ScriptCase{"bytes_and_copies", R"SQ(
local b = blob(2);
b[0] = 0x41; b[1] = 3;
local d = blob();
d.writeblob(b);
local sum = 0;
foreach (i, v in d) sum += v;
line(d.len(), d[0], d[1], sum);
d.swap2();
line(d[0], d[1]);
local e = clone d;
e[0] = 9;
line(d[0], e[0]);
)SQ",
                   "2 65 3 68\n3 65\n3 9\n"},
        ScriptCase{"byte_order_helpers",
                   R"SQ(line(swap2(0x0102), swap4(0x01020304), castf2i(1.0), casti2f(1065353216), swapfloat(swapfloat(2.5)));)SQ",
                   "513 67305985 1065353216 1 2.5\n"},
        ScriptCase{"errors", R"SQ(
local b = blob(4);
line(fails(function() { blob(-1) }));
line(fails(function() : (b) { b.resize(-1) }));
line(fails(function() : (b) { b.seek(0, 'x') }));
line(fails(function() : (b) { b.seek(100) }));
line(fails(function() { blob(0).readn('i') }));
line(fails(function() : (b) { b.readn('z') }));
line(fails(function() : (b) { b.writen(1, 'z') }));
line(fails(function() : (b) { return b[10] }));
line(fails(function() : (b) { b[-1] = 0 }) != "no error");
)SQ",
                   "negative size\nnegative size\ninvalid origin\nseek out of range\nio error\ninvalid format\n"
                   "invalid format\nthe index '10' does not exist\ntrue\n"}),
    CaseName);

// Runs once before any test, so the System cases see a known environment whatever the caller's
// shell exported.
class StdlibEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("ZUBLARK_STDLIB_TEST", "hello", 1);
        unsetenv("ZUBLARK_STDLIB_UNSET");
    }
};
// gtest takes ownership of the environment. Initialising this namespace-scope constant registers
// it before main runs tests.
const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new StdlibEnvironment);

// A scratch directory for the cases that touch files, removed afterwards.
class StdlibFiles : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Built when the fixture is constructed, while current_test_info names the running test, so
    // each TEST_F gets its own directory for this process.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("sqstdlib_test_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(StdlibFiles, RenameAndRemoveChangeTheFileSystem) {
    namespace fs = std::filesystem;
    std::ofstream(dir / "a.txt") << "data";
    // The raw string opens with the quote and semicolon that close the dir literal started just
    // before it.
    std::string script = std::string(kPrelude) + "local dir = \"" + dir.string() + R"SQ(";
rename(dir + "/a.txt", dir + "/b.txt");
line(fails(function() : (dir) { remove(dir + "/a.txt") }));
remove(dir + "/b.txt");
line(fails(function() : (dir) { remove(dir + "/b.txt") }), fails(function() : (dir) { rename(dir + "/a.txt", dir + "/c.txt") }));
)SQ";
    ScriptVm vm;
    // remove of a.txt fails because rename already moved it. Afterwards b.txt is gone too, so
    // removing it again fails, and so does renaming the missing a.txt.
    EXPECT_EQ(vm.Run(script), "remove() failed\nremove() failed rename() failed\n");
    // Checks the file system itself, not just the messages the script printed.
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

TEST_F(StdlibFiles, FileStreamsAndScriptLoading) {
    // dofile and loadfile later run this file and expect its value 42.
    std::ofstream(dir / "script.nut") << "return 6 * 7;";
    // Trace of data.bin: 4 bytes ('i') + 4 ('f') + 2 (blob) = 10, so len and tell are 10. g then
    // reads 8 bytes, leaving 7 and 8 for readblob, and seek(-1, 'e') lands at 9. From 0, a third
    // 'i' would need bytes 8 to 11, so it raises an io error. Setting f to null drops the writer's
    // reference before the file is reopened for reading.
    std::string script = std::string(kPrelude) + "local dir = \"" + dir.string() + R"SQ(";
local f = file(dir + "/data.bin", "wb");
f.writen(0x01020304, 'i');
f.writen(2.5, 'f');
local b = blob(0);
b.writen(7, 'b');
b.writen(8, 'b');
f.writeblob(b);
line(f.len(), f.tell(), f.flush());
f = null;
local g = file(dir + "/data.bin", "rb");
line(g.len(), g.eos() == null, g.readn('i') == 0x01020304, g.readn('f'));
local rest = g.readblob(100);
line(typeof rest, rest.len(), rest[0], rest[1], g.eos());
g.seek(-1, 'e');
line(g.tell(), g.readn('b'));
g.seek(0);
line(fails(function() : (g) { g.readn('i'); g.readn('i'); g.readn('i'); }));
line(fails(function() : (g) { g.seek(0, 'q') }));
line(fails(function() : (dir) { file(dir + "/missing/x", "r") }));
line(dofile(dir + "/script.nut"), typeof loadfile(dir + "/script.nut"), loadfile(dir + "/script.nut")());
line(fails(function() : (dir) { dofile(dir + "/missing.nut") }));
line(fails(function() { writeclosuretofile("x", function() {}) }));
line(typeof stdout, stdout.flush(), typeof stdin, typeof stderr);
)SQ";
    ScriptVm vm;
    EXPECT_EQ(vm.Run(script),
              "10 10 1\n10 true true 2.5\nblob 2 7 8 1\n9 8\nio error\ninvalid origin\ncannot open file\n"
              "42 function 42\ncannot open the file\ncannot serialize a closure\ninstance 1 instance instance\n");
}

}  // namespace
}  // namespace stdlib_test
