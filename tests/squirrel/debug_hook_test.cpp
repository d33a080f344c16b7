// The debug hook: which line, call and return events a script sees, with and without debug info.
#include <gtest/gtest.h>

#include "script_runner.h"

namespace {

// expected holds the exact printed event list. Line numbers in the sources start at 3 because
// kCollector is prepended as two lines.
struct HookCase {
    const char* name;
    bool debuginfo;  // compile the script with line markers
    const char* source;
    const char* expected;
};
// Lets gtest show a failing case by its name instead of its raw bytes.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

// Collects each event as <kind><line><function> and prints them once the hook is removed.
constexpr const char* kCollector =
    "ev <- []\n"
    "function hook(t, src, line, fn) { ev.append(t.tochar() + line + (fn ? fn : \"-\")) }\n";

class DebugHookTest : public testing::TestWithParam<HookCase> {};

// Debug info must be switched on before vm.run compiles the source. The appended
// `setdebughook(null)` line is itself reported as a line event before the hook is gone, which is
// where entries such as l8main come from.
TEST_P(DebugHookTest, ReportsEvents) {
    const HookCase& c = GetParam();
    sqtest::TestVM vm;
    sq_enabledebuginfo(vm.vm(), c.debuginfo ? SQTrue : SQFalse);
    std::string source = std::string(kCollector) + c.source +
                         "\nsetdebughook(null)\nforeach (e in ev) print(e + \" \")\n";
    EXPECT_TRUE(vm.run(source)) << vm.output;
    EXPECT_EQ(vm.output, c.expected) << c.source;
}

const HookCase kCases[] = {
    {"LinesCallsAndReturns", true,
     "function add(a, b) {\n"      // 3, the first code on 4
     "  return a + b\n"            // 4
     "}\n"                         // 5
     "setdebughook(hook)\n"        // 6
     "local x = add(1, 2)",        // 7
     "l7main c4add l4add r4add l8main "},
    {"NoLineEventsWithoutDebugInfo", false,
     "function add(a, b) {\n"
     "  return a + b\n"
     "}\n"
     "setdebughook(hook)\n"
     "local x = add(1, 2)",
     "c4add r4add "},
    {"NestedCallsBalance", false,
     "function leaf() { return 1 }\n"          // 3
     "function mid() { return leaf() + 1 }\n"  // 4
     "setdebughook(hook)\n"                    // 5
     "mid()",                                  // 6
     "c4mid c3leaf r3leaf r4mid "},
    {"TailCallReturnsReplacedFrame", false,
     "function down(n) {\n"        // 3
     "  if (n == 0) return 0\n"    // 4
     "  return down(n - 1)\n"      // 5
     "}\n"
     "setdebughook(hook)\n"
     "down(1)",
     "c4down r5down c4down r4down "},
    {"EachLineOfALoopBody", true,
     "setdebughook(hook)\n"        // 3
     "for (local i = 0; i < 2; i++)\n"  // 4
     "  ev.len()",                 // 5
     "l4main l5main l5main l6main "},
    {"RemovedHookStopsEvents", true,
     "function f() {}\n"           // 3
     "setdebughook(hook)\n"        // 4
     "f()\n"                       // 5
     "setdebughook(null)\n"        // 6
     "f()\n"                       // 7
     "f()",                        // 8
     "l5main c3f r3f l6main "},
    {"HookCodeIsNotObserved", true,
     "function helper() { return 1 }\n"  // 3
     "::inner <- hook\n"                 // 4
     "hook = function(t, src, line, fn) { helper(); inner(t, src, line, fn) }\n"  // 5
     "setdebughook(hook)\n"              // 6
     "local y = 2",                      // 7
     "l7main l8main "},
    {"FailingHookIsIgnored", true,
     "function bad(t, src, line, fn) { ev.append(t.tochar()); throw \"hook failed\" }\n"  // 3
     "setdebughook(bad)\n"               // 4
     "local z = 1\n"                     // 5
     "print(\"ran \")",                  // 6
     "ran l l l "},
    {"HookMayRemoveItself", true,
     "function once(t, src, line, fn) { ev.append(t.tochar() + line); setdebughook(null) }\n"  // 3
     "setdebughook(once)\n"              // 4
     "local z = 1\n"                     // 5
     "local w = 2",                      // 6
     "l5 "},
};
INSTANTIATE_TEST_SUITE_P(Hook, DebugHookTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

// A host-installed native hook sees the same events and the source name given at compile time.
SQInteger nativeHook(HSQUIRRELVM v) {
    // Slot 1 is `this`, so kind, source name and line arrive in slots 2 to 4. The test relies on
    // the VM's foreign pointer addressing the runner's output string.
    SQInteger kind = 0, line = 0;
    const SQChar* src = nullptr;
    sq_getinteger(v, 2, &kind);
    sq_getstring(v, 3, &src);
    sq_getinteger(v, 4, &line);
    auto* out = static_cast<std::string*>(sq_getforeignptr(v));
    out->append(std::string(1, (char)kind) + std::to_string(line) + (src ? src : "?") + " ");
    // Nothing is pushed, so 0 is returned to report no result.
    return 0;
}

TEST(DebugHookApi, NativeHookSeesLinesOfDebugCode) {
    sqtest::TestVM vm;
    sq_enabledebuginfo(vm.vm(), SQTrue);
    sq_newclosure(vm.vm(), nativeHook, 0);
    sq_setdebughook(vm.vm());
    EXPECT_TRUE(vm.run("local a = 1\nlocal b = 2"));
    EXPECT_EQ(vm.output, "c1test.nut l1test.nut l2test.nut r2test.nut ");
}

}  // namespace
