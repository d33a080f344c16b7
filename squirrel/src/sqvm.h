// sqvm.h - the shared state of a VM family and the virtual machine (a thread of execution).
#pragma once

#include <cassert>
#include <string>
#include <unordered_map>
#include <vector>

#include "sqobjects.h"

// Everything a VM and the threads it created share: interned strings, registry, const table, default
// delegates, handlers, and the list of container objects the cycle collector walks.
struct SQSharedState {
    SQSharedState();
    ~SQSharedState();
    SQString* intern(const char* s, SQInteger len);
    Value str(const char* s) { return Value(intern(s, (SQInteger)strlen(s))); }
    void unintern(SQString* s);
    void track(SQRefCounted* o);
    void untrack(SQRefCounted* o);
    void destroy(SQRefCounted* o);
    SQInteger collectCycles();
    void releaseAll();
    char* scratch(SQInteger size);

    // interned strings
    std::vector<SQString*> strbuckets;
    SQInteger nstrings = 0;
    // objects that can form cycles
    SQRefCounted* gclist = nullptr;
    // deferred destruction keeps deep structures from recursing on the C++ stack
    std::vector<SQRefCounted*> pendingDestroy;
    bool destroying = false;

    Value registry;
    Value consttable;
    Value metanames[MT_LAST];
    Value constructorName;
    Value tableDelegate, arrayDelegate, stringDelegate, numberDelegate, closureDelegate, generatorDelegate,
        threadDelegate, classDelegate, instanceDelegate, weakrefDelegate;
    Value errorHandler;
    Value debugHook;
    bool inDebugHook = false;
    // Set while a hook is installed and not running, so the VM tests one flag per line, call or return.
    bool debugHookOn = false;
    void setDebugHook(const Value& hook) {
        debugHook = hook;
        debugHookOn = !hook.isNull() && !inDebugHook;
    }
    std::unordered_map<SQRefCounted*, SQInteger> hostRefs;  // sq_addref counts
    SQPRINTFUNCTION printfunc = nullptr;
    SQCOMPILERERROR compilererrorhandler = nullptr;
    bool notifyallexceptions = false;
    bool debuginfo = false;
    int nativeDepth = 0;
    // Limits for untrusted code runs (fuzzing): backward jumps and calls allowed (-1: unlimited;
    // once used up every further one fails),
    // and the longest string a concatenation may build.
    SQInteger stepBudget = -1;
    SQInteger maxStringLength = (SQInteger)1 << 30;
    bool closing = false;
    SQVM* mainVM = nullptr;
    std::vector<char> scratchpad;
};

struct SQCallInfo {
    const SQInstruction* ip = nullptr;
    SQClosure* closure = nullptr;           // script frame
    SQNativeClosure* native = nullptr;      // native frame
    SQInteger base = 0;                     // stack index of 'this'
    SQInteger top = 0;                      // stack top of the frame
    int target = -1;                        // caller register receiving the result (-1: none)
    uint32_t vargsBase = 0;
    uint32_t nvargs = 0;
    int ntraps = 0;
    bool root = false;                      // returning ends the current execute()
    bool returnThis = false;                // constructor call: result is 'this'
    bool hooked = false;                    // the debug hook saw the call, so it sees the return
    SQGenerator* generator = nullptr;       // frame runs a generator body
};

enum class SQExecResult { Returned, Failed, Suspended, Yielded };

struct SQVM final : SQRefCounted {
    SQVM(SQSharedState* ss);
    ~SQVM() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;

    // ---- stack ----
    std::vector<Value> stack;
    SQInteger top = 0;
    SQInteger stackbase = 0;  // base of the API view (current native frame, or 0)
    bool growStack(SQInteger needed);
    void push(Value v) {
        if (top >= (SQInteger)stack.size()) growStack(top + 1);
        stack[top++] = std::move(v);
    }
    void pop(SQInteger n = 1) {
        while (n-- > 0) stack[--top].setNull();
    }
    // API stack index: 1 is the frame base, -1 the top. A host passing 0 or an index outside the
    // frame is a programming error, caught in debug builds.
    Value& stackAt(SQInteger idx) {
        assert(idx != 0 && (idx > 0 ? stackbase + idx - 1 < top : top + idx >= stackbase));
        return idx >= 0 ? stack[(size_t)(stackbase + idx - 1)] : stack[(size_t)(top + idx)];
    }
    Value& topValue() { return stack[top - 1]; }

    // ---- calls ----
    std::vector<SQCallInfo> callstack;
    std::vector<SQTrap> traps;
    std::vector<Value> vargs;
    // Calls the value at stack[funcIndex] with the nargs values above it (this first).
    bool call(SQInteger funcIndex, SQInteger nargs, Value& result, bool raiseerror);
    bool callValue(const Value& fn, const Value* args, SQInteger nargs, Value& result, bool raiseerror);
    SQExecResult execute(size_t entryFrame, bool raiseerror, Value& result, bool throwFirst = false);
    bool callNative(SQNativeClosure* nc, SQInteger base, SQInteger nargs, Value& result, bool& suspended);
    bool startClosure(SQClosure* c, SQInteger base, SQInteger nargs, int target, bool root, bool tailcall);
    bool resumeGenerator(SQGenerator* g, Value& result, bool& yielded);
    bool wakeup(const Value* wakeval, Value& result, bool raiseerror, bool throwerror);
    void popFrame();
    void callErrorHandler(const Value& error);
    // Reports a debug event ('l', 'c' or 'r') for a script function to the installed hook.
    __attribute__((noinline, cold)) void callDebugHook(SQInteger event, const SQFunctionProto* p,
                                                       SQInteger line);

    // ---- object protocol (with delegation and metamethods) ----
    bool get(const Value& self, const Value& key, Value& dest, bool raw, bool fetchRoot);
    bool fallbackGet(const Value& self, const Value& key, Value& dest, bool raw);
    bool set(const Value& self, const Value& key, const Value& val, bool fetchRoot);
    bool newSlot(const Value& self, const Value& key, const Value& val, bool isStatic);
    bool deleteSlot(const Value& self, const Value& key, Value& res);
    bool arith(int op, Value& dest, const Value& a, const Value& b);
    bool bitwise(int op, Value& dest, const Value& a, const Value& b);
    bool compare(const Value& a, const Value& b, SQInteger& result);
    bool cmpOp(int kind, const Value& a, const Value& b, bool& result);
    bool isEqual(const Value& a, const Value& b);
    bool toString(const Value& o, Value& dest);
    bool typeOf(const Value& o, Value& dest);
    bool clone(const Value& o, Value& dest);
    bool negate(const Value& o, Value& dest);
    bool getMetaMethod(const Value& obj, SQMetaMethod mm, Value& closure);
    bool callMetaMethod(const Value& closure, const Value& self, const Value* args, SQInteger nargs, Value& result);
    bool createInstance(SQClass* cls, Value& inst, Value& ctor);
    bool exists(const Value& self, const Value& key);
    bool foreachNext(const Value& container, Value* regs, bool& done);
    Value stringConcat(const Value& a, const Value& b);
    Value printable(const Value& o);  // value as text for error messages

    // ---- errors ----
    Value lasterror;
    bool raiseError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool raiseIdxError(const Value& key);
    bool raiseCompareError(const Value& a, const Value& b);
    bool raiseParamTypeError(SQInteger nparam, SQInteger typemask, SQObjectType type);

    // ---- state ----
    Value roottable;
    SQVM* friendVM = nullptr;
    SQUserPointer foreignptr = nullptr;
    SQInteger vmstate = SQ_VMSTATE_IDLE;
    size_t suspendedRootFrame = 0;   // frame index of the root frame of a suspended thread
    int suspendTarget = -1;          // register receiving the wakeup value
    bool suspendRequested = false;
    int executeDepth = 0;
};

#define SQ_SUSPEND_FLAG (-666)
#define SQ_MAX_NATIVE_DEPTH 200
#define SQ_MAX_STACK (1 << 20)
#define SQ_MAX_FRAMES 200000
#define SQ_MIN_NATIVE_STACK 20

inline SQSharedState* sq_ss(SQVM* v) { return v->ss; }
