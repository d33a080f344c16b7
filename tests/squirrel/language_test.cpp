// Language conformance: small programs per area of the manual with the output they must print.
#include <gtest/gtest.h>

#include "script_runner.h"

namespace {

using sqtest::ScriptCase;

class LanguageTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(LanguageTest, PrintsExpectedOutput) {
    const ScriptCase& c = GetParam();
    // The whole printed output, including compile or runtime error text, must match exactly.
    EXPECT_EQ(sqtest::runScript(c.source), c.expected) << c.source;
}

std::string caseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// Traces: 0753 is octal, so 7 * 64 + 5 * 8 + 3 = 491, and 'a' is 97. Integers are 64-bit, so
// adding 1 to the largest wraps to the smallest. Floats print with six significant digits, giving
// 1e+06 and 1.23457e+06. They are single precision, so 16777217.0 equals 16777216.0 and
// _floatsize_ is 4.
const ScriptCase kLiterals[] = {
    {"Integers", "print(34 + \" \" + 0xFF + \" \" + 0753 + \" \" + 'a' + \" \" + -7)", "34 255 491 97 -7"},
    {"SixtyFourBit", "print(9223372036854775807 + \" \" + (0x7fffffffffffffff + 1))",
     "9223372036854775807 -9223372036854775808"},
    {"Floats", "print(1.52 + \" \" + 1.e2 + \" \" + 1.5e-2 + \" \" + 0.5)", "1.52 100 0.015 0.5"},
    {"FloatsPrintWithG", "print(1e6 + \" \" + 1234567.0 + \" \" + (-0.0) + \" \" + 1.0 + \" \" + (1.0/3))",
     "1e+06 1.23457e+06 -0 1 0.333333"},
    {"SinglePrecision", "print((16777217.0 == 16777216.0) + \" \" + _floatsize_ + \" \" + _intsize_)", "true 4 8"},
    {"StringEscapes", "print(\"a\\tb\\\\c\\\"d\\x41\\n\")", "a\tb\\c\"dA\n"},
    {"VerbatimStrings", "print(@\"no \\n escape \"\"quoted\"\"\")", "no \\n escape \"quoted\""},
    {"Comments", "/* block\n comment */ print(1) // line comment\nprint(2)", "12"},
    {"NullBoolTypes", "print(typeof null + typeof true + typeof 1 + typeof 1.0 + typeof \"\")",
     "nullboolintegerfloatstring"},
};
INSTANTIATE_TEST_SUITE_P(Literals, LanguageTest, testing::ValuesIn(kLiterals), caseName);

// Precedence: 8 / 2 % 3 is 4 % 3 = 1, so 1 + 6 - 1 = 6; 1 << 4 >> 2 = 4; -1 >>> 60 shifts all 64
// bits unsigned, leaving 15. Integer division truncates, so -7 / 2 is -3. In
// ComparisonsShareOneLevel, (1 < 2) == 2 is false, and false < 3 then fails on bool against
// integer. CompoundAssignment runs 15, 12, 24, 6, then 6 % 4 = 2. IncrementDecrement: b takes 5, c
// takes 7, a-- prints 7 and --a prints 5.
const ScriptCase kExpressions[] = {
    {"Precedence", "print(1 + 2 * 3 - 8 / 2 % 3 + \" \" + (1 << 4 >> 2) + \" \" + (-1 >>> 60))", "6 4 15"},
    {"IntegerDivision", "print(7 / 2 + \" \" + 7 % 3 + \" \" + -7 / 2 + \" \" + 7.0 / 2)", "3 1 -3 3.5"},
    {"MixedArithmeticIsFloat", "print(typeof (1 + 1.0) + \" \" + (3 * 0.5))", "float 1.5"},
    {"Bitwise", "print((12 & 10) + \" \" + (12 | 3) + \" \" + (12 ^ 5) + \" \" + ~0)", "8 15 9 -1"},
    {"StringConcat", "print(\"a\" + 1 + 2.5 + null + true)", "a12.5nulltrue"},
    {"Comparisons", "print((1 < 2) + \" \" + (2 <= 1) + \" \" + (\"a\" < \"b\") + \" \" + (1 == 1.0) + \" \" + (null < 0))",
     "true false true true true"},
    {"ComparisonsShareOneLevel",
     "try { print(1 < 2 == 2 < 3) } catch (e) { print(e) }", "comparsion between 'bool' and 'integer'"},
    {"LogicalOperatorsReturnOperands", "print((null || 5) + \" \" + (3 && 4) + \" \" + (0 && 4) + \" \" + !null)",
     "5 4 0 true"},
    {"Ternary", "local a = 5\nprint(a > 3 ? \"big\" : \"small\")", "big"},
    {"CompoundAssignment", "local a = 10\na += 5; a -= 3; a *= 2; a /= 4; a %= 4\nprint(a)", "2"},
    {"IncrementDecrement", "local a = 5\nlocal b = a++\nlocal c = ++a\nprint(a + \" \" + b + \" \" + c + \" \" + a-- + \" \" + --a)",
     "7 5 7 7 5"},
    {"CommaOperator", "local k\nlocal a = (k = 1, k + 2)\nprint(a)", "3"},
    {"InOperator", "local t = {foo = 1, [123] = 2}\nprint((\"foo\" in t) + \" \" + (123 in t) + \" \" + (\"bar\" in t))",
     "true true false"},
    {"TypeofOperator", "print(typeof {} + \" \" + typeof [] + \" \" + typeof print + \" \" + typeof function(){})",
     "table array function function"},
    {"OperatorOnNextLineContinues", "local a = 1\n+ 2\nprint(a)", "3"},
    {"IntegerAndFloatKeysDiffer", "local t = {}\nt[1] <- \"int\"\nt[1.0] <- \"float\"\nprint(t[1] + t[1.0])", "intfloat"},
    {"DivisionByZero", "try { print(1 / 0) } catch (e) { print(e) }\ntry { print(1 % 0) } catch (e) { print(e) }",
     "division by zeromodulo by zero"},
    {"ArithTypeError", "try { print({} - 1) } catch (e) { print(e) }", "arith op - on between 'table' and 'integer'"},
    {"NegateError", "try { print(-\"x\") } catch (e) { print(e) }", "attempt to negate a string"},
    {"BitwiseError", "try { print(1.5 & 1) } catch (e) { print(e) }", "bitwise op between 'float' and 'integer'"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, LanguageTest, testing::ValuesIn(kExpressions), caseName);

// WhileBreakContinue: i = 2 skips the print and i = 5 breaks, leaving "134". ForeachString yields
// byte values, 97 and 98. A return followed by a line break ends there, so f() gives null. In
// ConstAndEnum, c gets 1 after b's explicit 10, as the expected output requires. Plain assignment
// to an undeclared global fails; only <- creates it.
const ScriptCase kStatements[] = {
    {"IfElse", "local a = 3\nif (a > 2) print(\"y\") else print(\"n\")\nif (a > 5) { print(\"y\") } else { print(\"n\") }",
     "yn"},
    {"WhileBreakContinue",
     "local i = 0\nwhile (1) { i++; if (i == 2) continue; if (i > 4) break; print(i) }", "134"},
    {"DoWhile", "local i = 0\ndo { print(i); i++ } while (i < 3)", "012"},
    {"ForLoop", "for (local i = 0; i < 5; i += 2) print(i)\nfor (;;) { print(\"x\"); break }", "024x"},
    {"ForeachArray", "foreach (i, v in [10, 20]) print(i + \"=\" + v + \" \")\nforeach (v in [1, 2]) print(v)",
     "0=10 1=20 12"},
    {"ForeachString", "foreach (i, c in \"ab\") print(i + \":\" + c + \" \")", "0:97 1:98 "},
    {"Switch",
     "function f(x) { switch (x) { case 1: return \"one\"; case 2: case 3: return \"few\"; default: return \"many\" } }\n"
     "print(f(1) + f(3) + f(7))",
     "onefewmany"},
    {"SwitchFallsThroughAndBreaks",
     "switch (1) { case 1: print(\"a\"); case 2: print(\"b\"); break; case 3: print(\"c\") }", "ab"},
    {"SwitchOnStrings", "switch (\"x\") { case \"y\": print(1); break; case \"x\": print(2); break }", "2"},
    {"LocalScopes", "local a = 1\n{ local a = 2; print(a) }\nprint(a)", "21"},
    {"TryCatchThrowAnyValue", "try { throw {code = 7} } catch (e) { print(e.code) }", "7"},
    {"NestedTry", "try { try { throw \"in\" } catch (e) { throw e + \"out\" } } catch (e) { print(e) }", "inout"},
    {"TryInsideLoopWithBreak", "for (local i = 0; i < 3; i++) { try { if (i == 1) break; print(i) } catch (e) {} }\nprint(\"done\")",
     "0done"},
    {"ReturnFollowedByLineBreakReturnsNull", "function f() { return\n 5 }\nprint(f())", "null"},
    {"ConstAndEnum", "const K = 42\nenum E { a, b = 10, c }\nprint(K + \" \" + E.a + \" \" + E.b + \" \" + E.c)",
     "42 0 10 1"},
    {"ConstStrings", "const S = \"str\"\nconst F = 1.5\nprint(S + F)", "str1.5"},
    {"ConstShadowsGlobal", "::K <- 1\nconst K = 2\nprint(K + \" \" + ::K)", "2 1"},
    {"GlobalsThroughRootTable", "x <- 5\nfunction f() { return ::x + x }\nprint(f())", "10"},
    {"AssignmentToMissingGlobalFails", "function f() { nope = 1 }\ntry { f() } catch (e) { print(e) }",
     "the index 'nope' does not exist"},
};
INSTANTIATE_TEST_SUITE_P(Statements, LanguageTest, testing::ValuesIn(kStatements), caseName);

// DefaultParameters: f(1) is 1 + 5 = 6 and f(1, 2) is 3. VarArgs: 1 + 2 + 3 = 6, plus vargc 2,
// gives 8. Free variables take their values when the function is created, so x stays 10 and foo(1)
// is 31. A million tail calls must finish, while the non-tail recursion in
// DeepRecursionIsAScriptError must end in a catchable "stack overflow".
const ScriptCase kFunctions[] = {
    {"Recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }\nprint(fib(20))", "6765"},
    {"DefaultParameters", "function f(a, b = 5, c = 1) { return a + b }\nprint(f(1) + \" \" + f(1, 2))", "6 3"},
    {"DefaultsEvaluatedAtCreation", "x <- 1\nlocal f = function(a = ::x) { return a }\n::x = 2\nprint(f())", "1"},
    {"VarArgs", "function f(a, ...) { local s = a; for (local i = 0; i < vargc; i++) s += vargv[i]; return s + vargc }\n"
                "print(f(1, 2, 3))",
     "8"},
    {"VargvOutOfRange", "function f(...) { return vargv[1] }\ntry { f(1) } catch (e) { print(e) }",
     "vargv index out of range"},
    {"FreeVariablesAreFrozen",
     "local x = 10, y = 20\nfunction foo(a) : (x, y) { return a + x + y }\nx = 0\nprint(foo(1))", "31"},
    {"FunctionNamespaces", "T <- {}\nfunction T::f(a) { return a * 2 }\nprint(T.f(4))", "8"},
    {"WrongNumberOfParameters", "function f(a) {}\ntry { f(1, 2) } catch (e) { print(e) }", "wrong number of parameters"},
    {"CallNonFunction", "try { local a = 1; a() } catch (e) { print(e) }", "attempt to call 'integer'"},
    {"ThisIsTheEnvironment", "t <- { v = 3, function get() { return v } }\nprint(t.get())", "3"},
    {"CallAndPcall", "function f(a) { return this.k + a }\nprint(f.call({k = 1}, 2) + \" \" + f.pcall({k = 5}, 1))",
     "3 6"},
    {"Acall", "function f(a, b) { return a + b }\nprint(f.acall([this, 1, 2]))", "3"},
    {"Bindenv", "local e = {k = 9}\nlocal f = function() { return k }.bindenv(e)\nprint(f())", "9"},
    {"TailCallsRunInConstantStack",
     "function loop(n) { if (n == 0) return \"done\"; return loop(n - 1) }\nprint(loop(1000000))", "done"},
    {"DeepRecursionIsAScriptError",
     "function r(n) { return r(n + 1) + 1 }\ntry { r(0) } catch (e) { print(e) }", "stack overflow"},
    {"CompileString", "local f = compilestring(\"return 1 + 2\")\nprint(f())", "3"},
    {"Closures", "function make(n) { return function(x) : (n) { return x + n } }\nprint(make(5)(1))", "6"},
};
INSTANTIATE_TEST_SUITE_P(Functions, LanguageTest, testing::ValuesIn(kFunctions), caseName);

// ArrayFunctions trace: [1, 2] grows to [0, 1, 2, 3, 4, 5], length 6 with top 5. pop removes 5 and
// remove(0) returns 0, leaving [1, 2, 3, 4], which reverses to 4321. slice(1, -1) gives 2 3 and
// slice(2) gives 3 4. clone is shallow: b[1] is the same inner array, so a[1][0] reads 8 while
// a[0] stays 1. "\xff"[0] is -1, so string bytes index as signed values. In these cases
// "0x1F".tointeger() gives 0 and "1e3".tofloat() gives 1.
const ScriptCase kTablesArrays[] = {
    {"SlotCreationAndDeletion",
     "local a = {test1 = 1234, deleteme = \"now\"}\ndelete a.test1\nprint(delete a.deleteme)\nprint(a.len())", "now0"},
    {"AssignToMissingSlotFails", "local a = {}\ntry { a.newslot = 1 } catch (e) { print(e) }\na.newslot <- 2\nprint(a.newslot)",
     "the index 'newslot' does not exist2"},
    {"TableConstructorForms",
     "local t = {a = 1, [\"b\"] = 2, [3] = 3, function f() { return 4 }}\nprint(t.a + t.b + t[3] + t.f())", "10"},
    {"TableDelegateFunctions",
     "local t = {a = 1}\nt.rawset(\"b\", 2)\nprint(t.rawget(\"b\") + \" \" + t.rawin(\"a\") + \" \" + t.len())\nt.clear()\nprint(t.len())",
     "2 true 20"},
    {"ArrayFunctions",
     "local a = [1, 2]\na.append(3); a.push(4); a.insert(0, 0); a.extend([5])\nprint(a.len() + \" \" + a.top() + \" \" + a.pop() + \" \" + a.remove(0))\n"
     "a.reverse()\nforeach (v in a) print(v)",
     "6 5 5 04321"},
    {"ArraySlice", "local a = [1, 2, 3, 4]\nforeach (v in a.slice(1, -1)) print(v)\nforeach (v in a.slice(2)) print(v)", "2334"},
    {"ArraySortDefaultAndCustom",
     "local a = [5, 3, 9, 1]\na.sort()\nforeach (v in a) print(v)",
     "1359"},
    {"ArraySortWithComparator",
     "local a = [5, 3, 9, 1]\na.sort(function(x, y) { return y - x })\nforeach (v in a) print(v)", "9531"},
    {"ArrayResize", "local a = [1]\na.resize(3, 7)\nforeach (v in a) print(v)\na.resize(1)\nprint(a.len())", "1771"},
    {"ArrayFactory", "local a = array(3, \"x\")\nprint(a.len() + a[2])", "3x"},
    {"ArrayErrors",
     "try { [].pop() } catch (e) { print(e + \";\") }\ntry { [].top() } catch (e) { print(e + \";\") }\n"
     "try { array(-1) } catch (e) { print(e + \";\") }\ntry { [1].resize(-1) } catch (e) { print(e + \";\") }\n"
     "try { [1][5] } catch (e) { print(e) }",
     "empty array;top() on a empty array;negative size;negative size;the index '5' does not exist"},
    {"SortComparatorThrowingNonString", "try { [2, 1].sort(function(a, b) { throw 1 }) } catch (e) { print(e) }",
     "compare func failed"},
    {"Clone", "local a = [1, [2]]\nlocal b = clone a\nb[0] = 9\nb[1][0] = 8\nprint(a[0] + \" \" + a[1][0])", "1 8"},
    {"StringFunctions",
     "local s = \"Hello\"\nprint(s.len() + \" \" + s.slice(1, 3) + \" \" + s.find(\"l\") + \" \" + s.find(\"z\") + \" \" + s.tolower() + s.toupper())",
     "5 el 2 null helloHELLO"},
    {"StringConversions",
     "print(\"12\".tointeger() + \" \" + \"0x1F\".tointeger() + \" \" + \"1e3\".tofloat() + \" \" + \"2.5\".tofloat() + \" \" + (65).tochar())",
     "12 0 1 2.5 A"},
    {"StringIndexingSignedBytes", "print(\"\\xff\"[0] + \" \" + (\"\\xff\" > \"a\"))", "-1 true"},
    {"StringErrors",
     "try { \"abc\".slice(5) } catch (e) { print(e + \";\") }\ntry { \"abc\"[-1] } catch (e) { print(e + \";\") }\n"
     "try { \"x\".tointeger() } catch (e) { print(e) }",
     "slice out of range;the index '-1' does not exist;cannot convert the string"},
    {"NumberConversions", "print((3.7).tointeger() + \" \" + (2).tofloat() + \" \" + true.tointeger() + \" \" + (5).tostring())",
     "3 2 1 5"},
};
INSTANTIATE_TEST_SUITE_P(TablesArrays, LanguageTest, testing::ValuesIn(kTablesArrays), caseName);

// Compiler messages go to the compiler handler as source name, line, column and text, followed by
// a newline. A case after default is rejected as a missing '}', and # does not start a comment.
const ScriptCase kCompileErrors[] = {
    {"StatementAfterIfBlockOnSameLine", "if (1) { } print(1)",
     "test.nut line = (1) column = (17) : error end of statement expected (; or lf)\n"},
    {"ExpressionExpected", "local a = ;", "test.nut line = (1) column = (12) : error expression expected\n"},
    {"BreakOutsideLoop", "break", "test.nut line = (1) column = (6) : error 'break' has to be in a loop block\n"},
    {"AssignToConstant", "const C = 1\nC = 2", "test.nut line = (2) column = (4) : error free variables cannot be modified\n"},
    {"UnfinishedString", "print(\"abc", "test.nut line = (1) column = (11) : error unfinished string\n"},
    {"DefaultMustBeLast", "switch (1) { default: break; case 1: break }",
     "test.nut line = (1) column = (34) : error expected '}'\n"},
    {"HashIsNotAComment", "# comment", "test.nut line = (1) column = (2) : error expression expected\n"},
    {"DefaultParamsWithVarargs", "function f(a = 1, ...) {}",
     "test.nut line = (1) column = (22) : error function with default parameters cannot have variable number of "
     "parameters\n"},
    {"CannotDeleteLocal", "local a = 1\ndelete a", "test.nut line = (2) column = (9) : error cannot delete a local\n"},
};
INSTANTIATE_TEST_SUITE_P(CompileErrors, LanguageTest, testing::ValuesIn(kCompileErrors), caseName);

}  // namespace
