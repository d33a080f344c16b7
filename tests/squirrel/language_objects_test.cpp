// Classes, delegation, metamethods, generators, threads, weak references, and the error handler output.
#include <gtest/gtest.h>

#include "script_runner.h"

namespace {

using sqtest::ScriptCase;

class ObjectsTest : public testing::TestWithParam<ScriptCase> {};

// runScript returns everything the script printed, including uncaught error reports, so the whole
// output is the only comparison.
TEST_P(ObjectsTest, PrintsExpectedOutput) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(sqtest::runScript(c.source), c.expected) << c.source;
}

std::string caseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// InstanceWithoutConstructor: instance() skips the constructor, so a keeps its declared 5.
// BaseMethodKeepsCallersThis: A.who() called inside B runs with B's instance as this, so n reads
// "b". ClassMemberAddedWithNewSlotOnly: plain assignment needs an existing slot while <- adds one,
// and InstantiationLocksClass shows that after the first instance even <- is refused. Attributes:
// getattributes(null) gives the class attributes, and a member declared without any gives null.
const ScriptCase kClasses[] = {
    {"ConstructorAndMembers",
     "class Rect { constructor(w, h) { width = w; height = h } function area() { return width * height } x = 0; width = null; height = null }\n"
     "local r = Rect(3, 4)\nprint(r.area() + \" \" + r.x + \" \" + typeof r + \" \" + (r instanceof Rect))",
     "12 0 instance true"},
    {"InstancesHaveOwnValues",
     "class C { v = 1 }\nlocal a = C(), b = C()\na.v = 5\nprint(a.v + \" \" + b.v)", "5 1"},
    {"InheritanceAndBaseCalls",
     "class Base { constructor() { print(\"Base \") } function name() { return \"base\" } function DoIt() { return name() } }\n"
     "class Child extends Base { constructor() { ::Base.constructor(); print(\"Child \") } function name() { return \"child\" } }\n"
     "local c = Child()\nprint(c.DoIt() + \" \" + (c instanceof Base) + \" \" + (Child.parent == Base))",
     "Base Child child true true"},
    {"BaseMethodKeepsCallersThis",
     "class A { n = \"a\"; function who() { return n } }\nclass B extends A { n = \"b\"; function who() { return \"B:\" + A.who() } }\n"
     "print(B().who())",
     "B:b"},
    {"StaticMembers",
     "class Foo { static classname = \"foo\"; name = \"x\" }\nprint(Foo.classname + Foo().classname)", "foofoo"},
    {"ClassMemberAddedWithNewSlotOnly",
     "class Foo { x = 1 }\ntry { Foo.y = 2 } catch (e) { print(e + \";\") }\nFoo.y <- 2\nprint(Foo().y)",
     "the index 'y' does not exist;2"},
    {"InstantiationLocksClass",
     "class Foo { x = 1 }\nlocal f = Foo()\ntry { Foo.z <- 1 } catch (e) { print(e) }",
     "trying to modify a class that has already been instantiated"},
    {"InstancesRejectNewSlots", "class Foo {}\ntry { Foo().a <- 1 } catch (e) { print(e) }",
     "class instances do not support the new slot operator"},
    {"ConstructorArgumentsIgnoredWithoutConstructor", "class Foo { x = 1 }\nprint(Foo(1, 2, 3).x)", "1"},
    {"Attributes",
     "class Foo </ test = \"class attr\" /> { </ flippy = 10 /> testy = null; function f() {} }\n"
     "print(Foo.getattributes(null).test + \" \" + Foo.getattributes(\"testy\").flippy + \" \" + Foo.getattributes(\"f\"))",
     "class attr 10 null"},
    {"ClassNamespaces",
     "Space <- { Utils = {} }\nclass Space.Utils.K { function f() { return 7 } }\nprint(Space.Utils.K().f())", "7"},
    {"Metamethods",
     "class V { x = 0; constructor(a) { x = a }\n"
     " function _add(o) { return V(x + o.x) } function _sub(o) { return V(x - o.x) } function _mul(o) { return V(x * o) }\n"
     " function _unm() { return V(-x) } function _tostring() { return \"V\" + x } function _cmp(o) { return x - o.x }\n"
     " function _typeof() { return \"vec\" } }\n"
     "print((V(1) + V(2)) + \" \" + (V(5) - V(1)) + \" \" + (V(2) * 3) + \" \" + (-V(4)) + \" \" + (V(1) < V(2)) + \" \" + typeof V(0))",
     "V3 V4 V6 V-4 true vec"},
    {"StringConcatWinsOverAdd", "class V { function _add(o) { return 1 } function _tostring() { return \"v\" } }\nprint(\"s\" + V())",
     "sv"},
    {"GetSetMetamethods",
     "class P { function _get(k) { return \"get:\" + k } function _set(k, v) { ::print(\"set:\" + k + \"=\" + v + \" \") } }\n"
     "local p = P()\np.foo = 1\nprint(p.bar)",
     "set:foo=1 get:bar"},
    {"CallMetamethod", "class F { function _call(self, a) { return a * 2 } }\nlocal f = F()\nprint(f(21))", "42"},
    {"ClonedMetamethod",
     "class C { v = 1; function _cloned(orig) { v = orig.v + 1 } }\nlocal a = C()\nlocal b = clone a\nprint(b.v)", "2"},
    {"NextiMetamethod",
     "class R { function _nexti(i) { if (i == null) return 0; if (i < 2) return i + 1; return null } function _get(i) { return i * 10 } }\n"
     "foreach (k, v in R()) print(k + \"=\" + v + \" \")",
     "0=0 1=10 2=20 "},
    {"InheritedAndNewmember",
     "class A { function _inherited(attr) { ::print(\"inherited \") } }\nclass B extends A {}\nprint(\"ok\")",
     "inherited ok"},
    {"InstanceDelegateFunctions",
     "class C { a = 1 }\nlocal c = C()\nprint((c.getclass() == C) + \" \" + c.rawin(\"a\") + \" \" + C.rawin(\"b\"))",
     "true true false"},
    {"InstanceWithoutConstructor", "class C { a = 5; constructor() { a = 9 } }\nprint(C.instance().a)", "5"},
};
INSTANTIATE_TEST_SUITE_P(Classes, ObjectsTest, testing::ValuesIn(kClasses), caseName);

// SetReachesDelegateSlots: assigning t.v, where v exists only in the delegate, writes the
// delegate's slot, so d.v becomes 5 and t holds no v of its own. TableMetamethods: _newslot and
// _delslot run in place of the slot operations, printing "new z" and "del n".
const ScriptCase kDelegation[] = {
    {"DelegateKeyword",
     "Entity <- {}\nfunction Entity::DoStuff() { ::print(_name) }\nlocal e = delegate Entity : { _name = \"entity\" }\n"
     "e.DoStuff()\nprint(\" \" + (e.parent == Entity))",
     "entity true"},
    {"TableMetamethods",
     "local mt = { _add = function(o) { return n + o.n }, _cmp = function(o) { return n - o.n },\n"
     " _tostring = function() { return \"T\" + n }, _newslot = function(k, v) { ::print(\"new \" + k + \" \") },\n"
     " _delslot = function(k) { ::print(\"del \" + k + \" \") } }\n"
     "local a = delegate mt : { n = 1 }\nlocal b = delegate mt : { n = 2 }\n"
     "print((a + b) + \" \" + (a < b) + \" \" + a + \" \")\na.z <- 1\ndelete a.n",
     "3 true T1 new z del n "},
    {"SetReachesDelegateSlots", "local d = { v = 1 }\nlocal t = delegate d : {}\nt.v = 5\nprint(d.v + \" \" + t.rawin(\"v\"))",
     "5 false"},
    {"DelegateCycleRejected", "local a = {}\ntry { delegate a : a } catch (e) { print(e) }", "delagate cycle"},
};
INSTANTIATE_TEST_SUITE_P(Delegation, ObjectsTest, testing::ValuesIn(kDelegation), caseName);

// ThreadsWithTailCalls trace: call() stops in s1 and prints "s1". Each wakeup moves to the other
// function through a tail call, so after 1000 wakeups the thread is back at s1's suspend and the
// last wakeup returns "s2". Generator: the final return null ends the while loop and leaves the
// generator dead. Threads: each wakeup value becomes the result of the pending suspend, and the
// last wakeup hands back the function's return value, leaving the thread idle.
const ScriptCase kGeneratorsThreads[] = {
    {"Generator",
     "function geny(n) { for (local i = 0; i < n; i += 1) yield i; return null }\nlocal g = geny(3)\nlocal x\n"
     "while ((x = resume g) != null) print(x)\nprint(\" \" + g.getstatus())",
     "012 dead"},
    {"GeneratorInForeach", "function g() { yield \"a\"; yield \"b\"; return \"ignored\" }\nforeach (i, v in g()) print(i + v)",
     "0a1b"},
    {"ResumeDeadGenerator", "function g() { yield 1 }\nlocal x = g()\nresume x\nresume x\ntry { resume x } catch (e) { print(e) }",
     "resuming dead generator"},
    {"GeneratorKeepsLocalsAndTraps",
     "function g() { local acc = 0; for (local i = 0; i < 3; i++) { try { acc += i; yield acc } catch (e) {} } }\n"
     "foreach (v in g()) print(v)",
     "013"},
    {"ErrorInsideGeneratorKillsIt",
     "function g() { yield 1; throw \"boom\" }\nlocal x = g()\nresume x\ntry { resume x } catch (e) { print(e + \" \" + x.getstatus()) }",
     "boom dead"},
    {"Threads",
     "function coroutine_test(a, b) {\n ::print(a + \" \" + b + \"\\n\")\n local ret = ::suspend(\"suspend 1\")\n"
     " ::print(\"the coroutine says \" + ret + \"\\n\")\n ret = ::suspend(\"suspend 2\")\n ::print(\"the coroutine says \" + ret + \"\\n\")\n"
     " return \"I'm done\"\n}\n"
     "local coro = ::newthread(coroutine_test)\nlocal susparam = coro.call(\"test\", \"coroutine\")\nlocal i = 1\n"
     "do {\n ::print(\"suspend passed (\" + susparam + \")\\n\")\n susparam = coro.wakeup(\"ciao \" + i)\n ++i\n"
     "} while (coro.getstatus() == \"suspended\")\n::print(\"return passed (\" + susparam + \") \" + coro.getstatus())",
     "test coroutine\nsuspend passed (suspend 1)\nthe coroutine says ciao 1\nsuspend passed (suspend 2)\n"
     "the coroutine says ciao 2\nreturn passed (I'm done) idle"},
    {"ThreadsWithTailCalls",
     "function s1() { ::suspend(\"s1\"); return s2() }\nfunction s2() { ::suspend(\"s2\"); return s1() }\n"
     "local t = ::newthread(s1)\nprint(t.call())\nfor (local i = 0; i < 1000; i++) t.wakeup()\nprint(t.wakeup())",
     "s1s2"},
    {"WakeupIdleThread", "local t = newthread(function() {})\ntry { t.wakeup() } catch (e) { print(e) }",
     "cannot wakeup a idle thread"},
};
INSTANTIATE_TEST_SUITE_P(GeneratorsThreads, ObjectsTest, testing::ValuesIn(kGeneratorsThreads), caseName);

// A weak reference stored in a table slot reads through to its target, so t.thearray[0] is
// "first". Once the array loses its only strong reference, the slot reads as null. A weak
// reference of an integer gives the integer itself. In the cycle case, collectgarbage reports the
// 2 tables of the a-b cycle, and the weak reference then yields null.
const ScriptCase kWeakRefs[] = {
    {"WeakRefInContainerReadsTarget",
     "local t = {}\nlocal a = [\"first\", \"second\"]\nt.thearray <- a.weakref()\nprint(t.thearray[0] + \" \")\na = 123\n"
     "print(typeof(t.thearray))",
     "first null"},
    {"WeakRefInLocal",
     "local t = {}\nlocal w = t.weakref()\nprint(typeof w + \" \" + typeof w.ref() + \" \" + (1).weakref())", "weakref table 1"},
    {"CollectGarbageBreaksCycles",
     "local a = {}\nlocal b = {x = a}\na.y <- b\nlocal w = a.weakref()\na = null\nb = null\nprint(collectgarbage() + \" \" + typeof w.ref())",
     "2 null"},
};
INSTANTIATE_TEST_SUITE_P(WeakRefs, ObjectsTest, testing::ValuesIn(kWeakRefs), caseName);

// One program touching classes, delegates, generators, threads and free variables together.
TEST(ObjectsProgram, ClassesDelegatesGeneratorsThreadsFreeVariables) {
    // Trace: two ticks of step 2 leave count 4. evens(6) yields 0, 2, 4 and 6, each scaled by the
    // captured 10, totalling 120. The worker accumulates 1, then 3, then 6 while suspended. A
    // wakeup with no value makes add null, so it returns 6 * 10 = 60 and goes idle.
    const char* source = R"(
class Counter {
    count = 0
    step = 1
    constructor(s) { step = s }
    function tick() { count += step; return count }
}
local base = { function describe() { return "counter at " + c.count } }
local holder = delegate base : { c = Counter(2) }
holder.c.tick()
holder.c.tick()
print(holder.describe() + "\n")

local scale = 10
local scaler = function(v) : (scale) { return v * scale }
function evens(n) { for (local i = 0; i <= n; i += 2) yield i }
local total = 0
foreach (i, v in evens(6)) total += scaler(v)
print("total " + total + "\n")

local worker = newthread(function(start) : (scale) {
    local acc = start
    while (true) {
        local add = suspend(acc)
        if (add == null) return acc * scale
        acc += add
    }
})
local r = worker.call(1)
r = worker.wakeup(2)
r = worker.wakeup(3)
print("thread " + r + " " + worker.getstatus() + "\n")
r = worker.wakeup()
print("thread done " + r + " " + worker.getstatus() + "\n")
)";
    EXPECT_EQ(sqtest::runScript(source), "counter at 4\ntotal 120\nthread 6 suspended\nthread done 60 idle\n");
}

// Uncaught errors go through the standard handler: message, call stack, locals.
TEST(ErrorHandler, UncaughtErrorPrintsCallStackAndLocals) {
    const char* source =
        "function inner(a) {\n"
        "    local f = 1.5\n"
        "    local s = \"str\"\n"
        "    return a.missing\n"
        "}\n"
        "function outer() {\n"
        "    local flag = true\n"
        "    local r = inner({})\n"
        "    return r\n"
        "}\n"
        "outer()\n";
    // Frames are listed innermost first, and the locals follow in the same frame order, each frame
    // starting with [this]. outer's r is absent because its initializer is still running when
    // inner fails.
    EXPECT_EQ(sqtest::runScript(source),
              "\nAN ERROR HAS OCCURED [the index 'missing' does not exist]\n"
              "\nCALLSTACK\n"
              "*FUNCTION [inner()] test.nut line [4]\n"
              "*FUNCTION [outer()] test.nut line [8]\n"
              "*FUNCTION [main()] test.nut line [11]\n"
              "\nLOCALS\n"
              "[this] TABLE\n"
              "[a] TABLE\n"
              "[f] 1.5\n"
              "[s] \"str\"\n"
              "[this] TABLE\n"
              "[flag] true\n"
              "[this] TABLE\n");
}

TEST(ErrorHandler, NonStringErrorAndIteratorLocal) {
    const char* source = "foreach (v in [1]) throw 5\n";
    // A thrown non-string is reported as "unknown". The foreach loop's hidden @INDEX@ and
    // @ITERATOR@ locals are listed alongside v.
    EXPECT_EQ(sqtest::runScript(source),
              "\nAN ERROR HAS OCCURED [unknown]\n"
              "\nCALLSTACK\n"
              "*FUNCTION [main()] test.nut line [1]\n"
              "\nLOCALS\n"
              "[this] TABLE\n"
              "[@INDEX@] 0\n"
              "[v] 1\n"
              "[@ITERATOR@] 1\n");
}

TEST(ErrorHandler, TailCallFramesAreOmitted) {
    // a ends with a tail call to b, so a's frame is replaced and the stack goes directly from b to
    // c.
    const char* source = "function a() { return b() }\nfunction b() { throw \"x\" }\nfunction c() { a(); }\nc()\n";
    std::string out = sqtest::runScript(source);
    EXPECT_NE(out.find("*FUNCTION [b()] test.nut line [2]\n*FUNCTION [c()] test.nut line [3]\n"), std::string::npos)
        << out;
}

// Both errors reach their catch blocks, but only the one crossing call() runs the handler, because
// pcall suppresses it. An error from the sort comparator arrives with its message "c" and produces
// no handler line.
TEST(ErrorHandler, HandlerRunsForErrorsCrossingCallButNotPcall) {
    const char* source =
        "seterrorhandler(function(e) { ::print(\"handler:\" + e + \" \") })\n"
        "function bad() { throw \"x\" }\n"
        "try { bad.call(this) } catch (e) { print(\"caught \") }\n"
        "try { bad.pcall(this) } catch (e) { print(\"caught \") }\n"
        "try { [2, 1].sort(function(a, b) { throw \"c\" }) } catch (e) { print(\"sort:\" + e) }\n";
    EXPECT_EQ(sqtest::runScript(source), "handler:x caught caught sort:c");
}

}  // namespace
