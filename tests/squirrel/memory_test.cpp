// Closing a VM frees everything it owned, cycles included (checked by LeakSanitizer in sanitizer builds).
#include <gtest/gtest.h>

#include "script_runner.h"

namespace {

SQInteger releaseCount = 0;
SQInteger countRelease(SQUserPointer, SQInteger) {
    ++releaseCount;
    return 0;
}

// Every cycle here stays reachable through ::root_cycle until the VM closes: table pairs, a
// self-containing array, self-referencing instances, a suspended generator and a suspended thread.
// Only sq_close can free them.
const char* kCycles = R"(
class Node { next = null; owner = null; constructor(o) { owner = o } }
local a = {}
local b = { a = a }
a.b <- b
local arr = [a]
arr.append(arr)
local n = Node(null)
n.next = Node(n)
n.owner = n
local g = (function() : (a) { local self = a; yield 1 })()
resume g
a.g <- g
local t = newthread(function() { suspend(1) })
t.call()
a.t <- t
::root_cycle <- a
)";

TEST(Memory, OpenRunCloseWithCyclesManyTimes) {
    for (int i = 0; i < 1000; ++i) {
        sqtest::TestVM vm;
        ASSERT_TRUE(vm.run(kCycles)) << vm.output;
    }
}

TEST(Memory, CollectGarbageFreesUnreachableCyclesOnly) {
    sqtest::TestVM vm;
    ASSERT_TRUE(vm.run(
        "local keep = {}\nkeep.self <- keep\n::kept <- keep\n"
        "for (local i = 0; i < 10; i++) { local x = {}\nlocal y = [x]\nx.y <- y }\n"
        "print(collectgarbage() + \" \" + collectgarbage() + \" \" + (kept.self == kept))"));
    // Each of the ten loop iterations leaves x and y pointing at each other, so the first
    // collection frees 10 × 2 = 20 objects. The second finds nothing, and kept survives because
    // the root table still reaches it.
    EXPECT_EQ(vm.output, "20 0 true");
}

TEST(Memory, ReleaseHooksRunOnCloseEvenInCycles) {
    releaseCount = 0;
    {
        sqtest::TestVM vm;
        HSQUIRRELVM v = vm.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "ud", -1);
        sq_newuserdata(v, 16);
        sq_setreleasehook(v, -1, countRelease);
        // The stack is root(-3), "ud"(-2), userdata(-1). newslot stores the userdata into the root
        // table and pops key and value, and sq_pop then drops the root table.
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        // After ud is nulled, only the self-referencing table t holds the userdata.
        ASSERT_TRUE(vm.run("local t = { u = ud }\nt.t <- t\n::cycle <- t\nud = null"));
    }
    // The inner scope has already closed the VM, so exactly one release proves the cycle was torn
    // down.
    EXPECT_EQ(releaseCount, 1);
}

}  // namespace
