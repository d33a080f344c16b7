// The embedding API as a script host uses it: natives, named calls, stack discipline, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "script_runner.h"
#include "sqstdio.h"

namespace {

using sqtest::TestVM;

// Reads its two arguments from stack slots 2 and 3, because slot 1 holds the `this` the call was
// made with. The ".nn" mask given at registration rejects non-numeric arguments before this body
// runs, and a slot that cannot be read leaves its 0 default.
SQInteger nativeSum(HSQUIRRELVM v) {
    SQInteger a = 0, b = 0;
    sq_getinteger(v, 2, &a);
    sq_getinteger(v, 3, &b);
    // Returning 1 tells the VM that the value just pushed is the result, so sum(2, 40) hands 42
    // back to the script.
    sq_pushinteger(v, a + b);
    return 1;
}

// The negative result of sq_throwerror is passed straight back, which makes the VM raise "native
// failure" in the calling script, where try/catch can trap it.
SQInteger nativeFails(HSQUIRRELVM v) { return sq_throwerror(v, "native failure"); }

// Stack trace: root, name, closure. The params check and the name apply to the closure at the top,
// sq_newslot at -3 stores name and closure into the root table, and the final pop removes the
// root, so the stack height is unchanged. nparams counts `this`, so a two-argument native is
// registered with 3.
void registerNative(HSQUIRRELVM v, const char* name, SQFUNCTION f, SQInteger nparams, const char* mask) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, f, 0);
    sq_setparamscheck(v, nparams, mask);
    sq_setnativeclosurename(v, -1, name);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

// Calls root.name(args...) the way a script host does; returns the SQRESULT and leaves the result (if any)
// on the stack when wantResult is set.
SQRESULT callNamed(HSQUIRRELVM v, const char* name, bool wantResult, std::initializer_list<SQInteger> args) {
    // Returns SQ_ERROR and leaves the stack as it was when the name is absent: the failed sq_get
    // has already dropped the key, so popping one value removes the root pushed here.
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    // The root is pushed again as `this`, and the count passed to sq_call adds one for it, so
    // add(3, 4) is called with 3. The closure and any result stay on the stack, so callers save
    // sq_gettop beforehand and restore it afterwards. raiseerror is off, so failures do not reach
    // the error handler.
    sq_pushroottable(v);
    for (SQInteger a : args) sq_pushinteger(v, a);
    return sq_call(v, (SQInteger)args.size() + 1, wantResult ? SQTrue : SQFalse, SQFalse);
}

TEST(Api, NativesAreCallableFromScripts) {
    TestVM vm;
    registerNative(vm.vm(), "sum", nativeSum, 3, ".nn");
    ASSERT_TRUE(vm.run("print(sum(2, 40))"));
    EXPECT_EQ(vm.output, "42");
}

// sum(1) fails the count check. In sum(1, "x") the string is reported as parameter 2 because
// numbering starts at 0 with `this`.
TEST(Api, NativeParamsCheckRejectsBadCalls) {
    TestVM vm;
    registerNative(vm.vm(), "sum", nativeSum, 3, ".nn");
    ASSERT_TRUE(vm.run("try { sum(1) } catch (e) { print(e + \";\") }\ntry { sum(1, \"x\") } catch (e) { print(e) }"));
    EXPECT_EQ(vm.output, "wrong number of parameters;parameter 2 has an invalid type 'string' ; expected: 'integer|float'");
}

TEST(Api, NativeErrorIsCatchableAndReported) {
    TestVM vm;
    registerNative(vm.vm(), "fails", nativeFails, 0, nullptr);
    ASSERT_TRUE(vm.run("try { fails() } catch (e) { print(e) }"));
    EXPECT_EQ(vm.output, "native failure");
    vm.output.clear();
    EXPECT_FALSE(vm.run("fails()"));
    // rfind from position 0 is a starts-with test: only the error header is compared, not the call
    // stack that follows it.
    EXPECT_EQ(vm.output.rfind("\nAN ERROR HAS OCCURED [native failure]\n", 0), 0u) << vm.output;
    EXPECT_EQ(vm.lastError(), "native failure");
}

TEST(Api, CallNamedFunctionWithArgumentsAndResult) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    ASSERT_TRUE(vm.run("function add(a, b) { return a + b }\nfunction name() { return \"n\" }"));
    SQInteger top = sq_gettop(v);
    ASSERT_TRUE(SQ_SUCCEEDED(callNamed(v, "add", true, {3, 4})));
    SQInteger r = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &r)));
    EXPECT_EQ(r, 7);
    EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
    // Restores the saved height, discarding the root, the closure and the integer result left by
    // callNamed.
    sq_settop(v, top);

    sq_pushroottable(v);
    sq_pushstring(v, "add", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushfloat(v, 1.5f);
    sq_pushstring(v, "x", -1);
    // Three parameters: the root as `this`, then 1.5 and "x". Adding a float to a string
    // concatenates them, giving "1.5x".
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
    const SQChar* s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
    EXPECT_STREQ(s, "1.5x");
    sq_settop(v, top);
}

TEST(Api, MissingFunctionFailsWithoutTouchingTheStack) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    SQInteger top = sq_gettop(v);
    EXPECT_TRUE(SQ_FAILED(callNamed(v, "nope", true, {})));
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(vm.output, "");
}

// Each of the 1000 failing calls must leave the stack restorable and print nothing, because
// raiseerror is off. The counter reaching 1000 shows every call ran its body before throwing, and
// lastError still holds the message.
TEST(Api, RuntimeErrorWithRaisingOffIsSilentAndStackStaysBalanced) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    ASSERT_TRUE(vm.run("counter <- 0\nfunction bad() { ::counter++; throw \"boom\" }"));
    SQInteger top = sq_gettop(v);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(SQ_FAILED(callNamed(v, "bad", true, {})));
        sq_settop(v, top);
    }
    EXPECT_EQ(vm.output, "");
    EXPECT_EQ(vm.lastError(), "boom");
    ASSERT_TRUE(vm.run("print(counter)"));
    EXPECT_EQ(vm.output, "1000");
}

TEST(Api, StackManipulation) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    SQInteger base = sq_gettop(v);
    sq_pushinteger(v, 1);
    sq_pushstring(v, "two", -1);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(sq_gettop(v), base + 4);
    // After four pushes, index -3 is "two". Removing it leaves integer, bool and null from -3 to
    // -1, so reading an integer at -1 fails on the null.
    sq_remove(v, -3);
    EXPECT_EQ(sq_gettype(v, -3), OT_INTEGER);
    EXPECT_EQ(sq_gettype(v, -2), OT_BOOL);
    SQBool b = SQFalse;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getbool(v, -2, &b)));
    EXPECT_TRUE(b);
    SQInteger i = 0;
    EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, -1, &i)));
    // Raising the top from base + 3 to base + 6 fills the new slots with null, which is why six
    // pops return the stack to base.
    sq_settop(v, base + 6);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_pop(v, 6);
    EXPECT_EQ(sq_gettop(v), base);
}

TEST(Api, TablesArraysAndIteration) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 5);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    // The array is built and checked only to exercise append and size, then popped so the table is
    // back on top for iteration.
    sq_newarray(v, 0);
    sq_pushinteger(v, 10);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayappend(v, -2)));
    EXPECT_EQ(sq_getsize(v, -1), 1);
    sq_pop(v, 1);
    // A null iterator starts the walk, and each sq_next pushes a key and a value, which the loop
    // pops. When sq_next fails, the table and the iterator remain, so two pops restore the stack.
    sq_pushnull(v);
    int n = 0;
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        const SQChar* key = nullptr;
        SQInteger val = 0;
        sq_getstring(v, -2, &key);
        sq_getinteger(v, -1, &val);
        EXPECT_STREQ(key, "k");
        EXPECT_EQ(val, 5);
        ++n;
        sq_pop(v, 2);
    }
    sq_pop(v, 2);
    EXPECT_EQ(n, 1);
}

TEST(Api, ReferencesKeepObjectsAlive) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    HSQOBJECT obj;
    sq_resetobject(v, &obj);
    sq_pushstring(v, "kept", -1);
    sq_getstackobj(v, -1, &obj);
    // The added reference keeps the string alive after it is popped, so pushing and reading obj
    // still sees "kept". The test expects sq_release to report true for this single reference.
    sq_addref(v, &obj);
    sq_pop(v, 1);
    sq_pushobject(v, obj);
    EXPECT_STREQ(sq_objtostring(&obj), "kept");
    EXPECT_TRUE(sq_release(v, &obj));
    sq_pop(v, 1);
}

TEST(Api, CompileErrorGoesToCompilerHandler) {
    TestVM vm;
    EXPECT_FALSE(vm.run("local = 1"));
    EXPECT_EQ(vm.output, "test.nut line = (1) column = (8) : error expected 'IDENTIFIER'\n");
    EXPECT_EQ(vm.lastError(), "expected 'IDENTIFIER'");
}

TEST(Api, DofileRunsWithThisAndReportsErrors) {
    // Naming the directory after the process id keeps concurrent runs from sharing files.
    auto dir = std::filesystem::temp_directory_path() / ("sqapi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string good = (dir / "good.nut").string(), bad = (dir / "bad.nut").string();
    std::ofstream(good) << "value <- 7\nprint(\"ran\")\n";
    std::ofstream(bad) << "print(\"before\")\nnosuch()\n";
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    // sqstd_dofile runs each file with the value on top as `this`. The top being 1 afterwards
    // shows that neither the success nor the three failures leave anything above the pushed root.
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, good.c_str(), SQFalse, SQTrue)));
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, bad.c_str(), SQFalse, SQTrue)));
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, (dir / "missing.nut").string().c_str(), SQFalse, SQTrue)));
    // A directory opens like a file but cannot be read: an error, not an exception.
    std::filesystem::create_directories(dir / "folder.nut");
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, (dir / "folder.nut").string().c_str(), SQFalse, SQTrue)));
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pop(v, 1);
    EXPECT_EQ(vm.output.rfind("ranbefore\nAN ERROR HAS OCCURED [the index 'nosuch' does not exist]\n", 0), 0u)
        << vm.output;
    std::filesystem::remove_all(dir);
}

TEST(Api, NativeReentryDepthIsLimited) {
    TestVM vm;
    // Each pcall is a native call that re-enters the VM, so the recursion is stopped by the native
    // depth limit and raised as a catchable error, before the script stack runs out.
    ASSERT_TRUE(vm.run("function r(n) { return r.pcall(this, n + 1) }\ntry { r(0) } catch (e) { print(e) }"));
    EXPECT_EQ(vm.output, "Native stack overflow");
}

TEST(Api, ClassesFromTheApi) {
    TestVM vm;
    HSQUIRRELVM v = vm.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "K", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    sq_pushstring(v, "x", -1);
    sq_pushinteger(v, 3);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    // The first newslot stores x = 3 in the class at -3. The second stores the class under "K" in
    // the root, leaving only the root for the pop.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 1);
    ASSERT_TRUE(vm.run("local k = K()\nprint(k.x + \" \" + (k instanceof K))"));
    EXPECT_EQ(vm.output, "3 true");
}

}  // namespace

namespace {

TEST(Api, HostileNestingIsACompileErrorNotACrash) {
    for (const std::string& open : {std::string("("), std::string("["), std::string("-"), std::string("{")}) {
        // "-" has no closing token, so its source is a run of unary minus before 1, while "{"
        // builds bare nested blocks without the local assignment. Each form is nested 20000 deep
        // and must end in a compile error mentioning "too many".
        std::string close = open == "(" ? ")" : open == "[" ? "]" : open == "{" ? "}" : "";
        std::string src = (open == "{" ? "" : "local a = ");
        for (int i = 0; i < 20000; ++i) src += open;
        src += open == "{" ? "" : "1";
        for (int i = 0; i < 20000; ++i) src += close;
        sqtest::TestVM vm;
        EXPECT_FALSE(vm.run(src));
        EXPECT_NE(vm.lastError().find("too many"), std::string::npos) << open << ": " << vm.lastError();
    }
}

}  // namespace
