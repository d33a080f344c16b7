// sqvm.cpp - the virtual machine: frames, calls, errors, and the instruction loop.
#include "sqvm.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {
// Every frame push, whether script, native or generator, checks callstack depth against this cap
// before growing the stack.
constexpr size_t kMaxFrames = SQ_MAX_FRAMES;
constexpr SQInteger kStackReserve = SQ_MAX_STACK;
}  // namespace

SQVM::SQVM(SQSharedState* s) : SQRefCounted(s, OT_THREAD) {
    // The stack grows on demand (up to SQ_MAX_STACK values); code holding pointers into it reloads
    // them after anything that can run script code.
    stack.resize(256);
    callstack.reserve(16);
    // Registering the thread lets the cycle collector walk its registers, varargs, last error and
    // root table through traverse.
    s->track(this);
}

SQVM::~SQVM() = default;

void SQVM::traverse(SQGCVisitor& v) {
    // Every slot up to stack.size() is reported, not only those below top, because popFrame and
    // callNative null released slots and leave no stale references behind.
    for (SQInteger i = 0; i < (SQInteger)stack.size(); ++i) v.visit(stack[(size_t)i]);
    for (auto& x : vargs) v.visit(x);
    v.visit(lasterror);
    v.visit(roottable);
}

void SQVM::clearRefs() {
    for (auto& x : stack) x.setNull();
    vargs.clear();
    lasterror.setNull();
    roottable.setNull();
    // Frames and traps are dropped without popFrame, since every register has already been nulled
    // above.
    callstack.clear();
    traps.clear();
    top = 0;
}

bool SQVM::growStack(SQInteger needed) {
    // Fails only above SQ_MAX_STACK. Otherwise it grows to at least double: with 256 slots, needed
    // 300 gives 512, capped at the reserve. Growth moves the storage, so pointers into it go
    // stale.
    if (needed > kStackReserve) return false;
    if (needed > (SQInteger)stack.size()) {
        SQInteger n = std::max<SQInteger>(needed, (SQInteger)stack.size() * 2);
        if (n > kStackReserve) n = kStackReserve;
        stack.resize((size_t)n);
    }
    return true;
}

// ---- errors -----------------------------------------------------------------------------------------------

bool SQVM::raiseError(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Messages longer than the buffer are truncated. Returning false lets callers write `return
    // raiseError(...)` to fail with lasterror set.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    lasterror = ss->str(buf);
    return false;
}

Value SQVM::printable(const Value& o) {
    char buf[64];
    switch (o._type) {
        // Strings pass through as they are, numbers are formatted and other values become their
        // type name, so raiseIdxError always has a string to print.
        case OT_STRING: return o;
        case OT_INTEGER: snprintf(buf, sizeof buf, "%lld", (long long)o.i()); return ss->str(buf);
        case OT_FLOAT: snprintf(buf, sizeof buf, "%.14g", (double)o.f()); return ss->str(buf);
        default: return ss->str(sq_typename(o._type));
    }
}

bool SQVM::raiseIdxError(const Value& key) {
    Value s = printable(key);
    // %.50s keeps a long key from filling the 1024-byte message.
    return raiseError("the index '%.50s' does not exist", s.as<SQString>()->data());
}

bool SQVM::raiseCompareError(const Value& a, const Value& b) {
    return raiseError("comparsion between '%.50s' and '%.50s'", sq_typename(a._type), sq_typename(b._type));
}

static std::string typemaskText(SQInteger mask) {
    static const SQObjectType types[] = {OT_NULL,     OT_INTEGER,   OT_FLOAT,       OT_BOOL,     OT_STRING,
                                         OT_TABLE,    OT_ARRAY,     OT_USERDATA,    OT_CLOSURE,  OT_NATIVECLOSURE,
                                         OT_GENERATOR, OT_USERPOINTER, OT_THREAD,   OT_FUNCPROTO, OT_CLASS,
                                         OT_INSTANCE, OT_WEAKREF};
    std::string s;
    // Names come out in the array's order, joined with '|'; a mask of integer and float bits gives
    // "integer|float".
    for (SQObjectType t : types) {
        if (mask & _RAW_TYPE(t)) {
            if (!s.empty()) s += "|";
            s += sq_typename(t);
        }
    }
    return s;
}

bool SQVM::raiseParamTypeError(SQInteger nparam, SQInteger typemask, SQObjectType type) {
    std::string expected = typemaskText(typemask);
    return raiseError("parameter %d has an invalid type '%s' ; expected: '%s'", (int)nparam, sq_typename(type),
                      expected.c_str());
}

void SQVM::callErrorHandler(const Value& error) {
    Value handler = ss->errorHandler;
    // Only callable handlers run. The handler gets (roottable, error) and runs with raiseerror
    // false, so a failing handler does not call itself again; the original error is restored
    // afterwards.
    if (handler._type != OT_CLOSURE && handler._type != OT_NATIVECLOSURE) return;
    Value args[2] = {roottable, error};
    Value ignored;
    Value saved = lasterror;
    callValue(handler, args, 2, ignored, false);
    lasterror = saved;
}

void SQVM::callDebugHook(SQInteger event, const SQFunctionProto* p, SQInteger line) {
    // The hook's own code runs unobserved; a failing hook is ignored.
    if (!ss->debugHookOn) return;  // removed since the call it would pair with
    ss->inDebugHook = true;
    // Turning the hook off while it runs keeps the hook's own calls from firing it again; it is
    // re-enabled afterwards only if a hook is still installed.
    ss->debugHookOn = false;
    Value hook = ss->debugHook;
    Value args[5] = {roottable, Value(), p->sourcename, Value(), p->name};
    args[1].setInteger(event);
    args[3].setInteger(line);
    Value ignored;
    Value saved = lasterror;
    callValue(hook, args, 5, ignored, false);
    lasterror = saved;
    ss->inDebugHook = false;
    ss->debugHookOn = !ss->debugHook.isNull();
}

// ---- frames ------------------------------------------------------------------------------------------------

bool SQVM::startClosure(SQClosure* c, SQInteger base, SQInteger nargs, int target, bool root, bool tailcall) {
    (void)tailcall;
    SQFunctionProto* p = c->proto;
    SQInteger np = p->nparams;
    uint32_t vbase = (uint32_t)vargs.size(), nv = 0;
    if (nargs != np) {
        if (nargs < np) {
            SQInteger missing = np - nargs;
            if (missing > p->ndefaults) return raiseError("wrong number of parameters");
            // Example: nparams 3, ndefaults 2, nargs 1 gives missing 2 (allowed) and first 1, so
            // slots 1 and 2 receive defaults[0] and defaults[1].
            SQInteger first = np - p->ndefaults;
            for (SQInteger i = nargs; i < np; ++i) stack[(size_t)(base + i)] = c->defaults[(size_t)(i - first)];
        } else if (p->varparams) {
            nv = (uint32_t)(nargs - np);
            for (SQInteger i = np; i < nargs; ++i) {
                // Extra arguments move into the shared vargs vector; vbase records where this
                // frame's varargs start, so popFrame or a failure can truncate back to it.
                vargs.push_back(std::move(stack[(size_t)(base + i)]));
            }
        } else {
            return raiseError("wrong number of parameters");
        }
    }
    SQInteger needed = base + p->stacksize;
    // A negative budget means unlimited. Each frame start uses one step, and once it reaches zero
    // every later call fails.
    if (ss->stepBudget >= 0 && ss->stepBudget-- == 0) {
        ss->stepBudget = 0;  // stays exhausted
        vargs.resize(vbase);
        return raiseError("step budget exhausted");
    }
    // SQ_MIN_NATIVE_STACK extra slots keep room for natives called from this frame.
    if (callstack.size() >= kMaxFrames || !growStack(needed + SQ_MIN_NATIVE_STACK)) {
        vargs.resize(vbase);
        return raiseError("stack overflow");
    }
    // Captured outer values occupy the registers directly after the parameters.
    for (size_t i = 0; i < c->outers.size(); ++i) stack[(size_t)(base + np) + i] = c->outers[i];
    callstack.emplace_back();
    SQCallInfo& ci = callstack.back();
    ci.ip = p->code.data();
    ci.closure = c;
    ci.base = base;
    ci.top = needed;
    // target is -1 for calls entered through call(); root marks the frame where execute returns to
    // its C++ caller.
    ci.target = target;
    ci.vargsBase = vbase;
    ci.nvargs = nv;
    ci.root = root;
    top = needed;
    if (ss->debugHookOn) {
        ci.hooked = true;
        callDebugHook('c', p, p->lineinfos.empty() ? 0 : p->lineinfos[0].line);
    }
    return true;
}

void SQVM::popFrame() {
    SQCallInfo& ci = callstack.back();
    // Removes every trap owned by this frame or a deeper one, so a later error cannot jump into a
    // frame that is gone.
    if (!traps.empty() && traps.back().frame >= callstack.size() - 1) {
        size_t fi = callstack.size() - 1;
        while (!traps.empty() && traps.back().frame >= fi) traps.pop_back();
    }
    // Release what the frame's registers hold so objects die when the script drops them.
    Value* p = stack.data() + ci.base;
    // Clamps to the stack's real size, since ci.top can exceed it.
    Value* end = stack.data() + std::min<SQInteger>(ci.top, (SQInteger)stack.size());
    for (; p < end; ++p)
        if (ISREFCOUNTED(p->_type)) p->setNull();
        else p->_type = OT_NULL;
    if (vargs.size() > ci.vargsBase) vargs.resize(ci.vargsBase);
    callstack.pop_back();
    if (!callstack.empty()) top = callstack.back().top;
}

bool SQVM::callNative(SQNativeClosure* nc, SQInteger base, SQInteger nargs, Value& result, bool& suspended) {
    suspended = false;
    if (nc->nparamscheck) {
        // A positive nparamscheck requires exactly that many arguments (the count includes
        // `this`); a negative one sets a minimum, so -2 accepts two or more.
        if ((nc->nparamscheck > 0 && nargs != nc->nparamscheck) ||
            (nc->nparamscheck < 0 && nargs < -nc->nparamscheck))
            return raiseError("wrong number of parameters");
    }
    size_t ntc = nc->typecheck.size();
    for (size_t i = 0; i < ntc && (SQInteger)i < nargs; ++i) {
        SQInteger mask = nc->typecheck[i];
        // Each typecheck entry is a mask of allowed types for one parameter; -1 accepts any type,
        // and arguments beyond the mask list are not checked.
        if (mask != -1 && !(mask & _RAW_TYPE(stack[(size_t)base + i]._type)))
            return raiseParamTypeError((SQInteger)i, mask, stack[(size_t)base + i]._type);
    }
    if (ss->nativeDepth >= SQ_MAX_NATIVE_DEPTH) return raiseError("Native stack overflow");
    SQInteger ntop = base + nargs + (SQInteger)nc->outers.size();
    if (callstack.size() >= kMaxFrames || !growStack(ntop + SQ_MIN_NATIVE_STACK)) return raiseError("stack overflow");
    SQInteger savedTop = top, savedBase = stackbase;
    for (size_t i = 0; i < nc->outers.size(); ++i) stack[(size_t)(base + nargs) + i] = nc->outers[i];
    if (!nc->env.isNull()) {
        const SQObject& e = sq_deref(nc->env);
        // A bound environment replaces the `this` slot before the native sees it.
        stack[(size_t)base] = Value(e);
    }
    callstack.emplace_back();
    SQCallInfo& ci = callstack.back();
    ci.native = nc;
    ci.base = base;
    ci.top = ntop;
    ci.vargsBase = (uint32_t)vargs.size();
    top = ntop;
    stackbase = base;
    ++ss->nativeDepth;
    // Holding a reference keeps the native closure alive even if its own code drops the last other
    // reference to it.
    Value hold(nc);
    SQInteger r = nc->function(this);
    --ss->nativeDepth;
    bool ok = true;
    // The return code picks the result: suspend takes the top value if any, negative means an
    // error is in lasterror, positive takes the top value, and zero gives null.
    if (r == SQ_SUSPEND_FLAG) {
        suspended = true;
        if (top > stackbase) result = stack[(size_t)(top - 1)];
        else result.setNull();
    } else if (r < 0) {
        ok = false;
    } else if (r > 0 && top > stackbase) {
        result = stack[(size_t)(top - 1)];
    } else {
        result.setNull();
    }
    // release whatever the native left on the stack
    SQInteger end = std::max(top, ntop);
    // Nulls everything from base to the highest of the final top and the frame top, so values the
    // native pushed or left behind are released.
    for (SQInteger i = base; i < end && i < (SQInteger)stack.size(); ++i) stack[(size_t)i].setNull();
    callstack.pop_back();
    top = savedTop;
    stackbase = savedBase;
    return ok;
}

bool SQVM::call(SQInteger funcIndex, SQInteger nargs, Value& result, bool raiseerror) {
    Value fn = stack[(size_t)funcIndex];
    SQInteger base = funcIndex + 1;
    switch (fn._type) {
        case OT_CLOSURE: {
            SQClosure* c = fn.as<SQClosure>();
            // An environment replaces `this` only when a `this` slot was passed.
            if (!c->env.isNull() && nargs > 0) stack[(size_t)base] = Value(sq_deref(c->env));
            // Calling a generator function does not run it: arguments, defaults and outers are
            // copied into the generator's own stack, and the generator object is returned.
            if (c->proto->generator) {
                SQGenerator* g = new SQGenerator(ss, c);
                Value gv(g);
                SQFunctionProto* p = c->proto;
                g->stack.resize((size_t)p->stacksize);
                SQInteger np = p->nparams;
                if (nargs < np) {
                    if (np - nargs > p->ndefaults) return raiseError("wrong number of parameters");
                } else if (nargs > np && !p->varparams) {
                    return raiseError("wrong number of parameters");
                }
                for (SQInteger i = 0; i < np; ++i)
                    g->stack[(size_t)i] = i < nargs ? stack[(size_t)(base + i)]
                                                    : c->defaults[(size_t)(i - (np - p->ndefaults))];
                for (SQInteger i = np; i < nargs; ++i) g->vargs.push_back(stack[(size_t)(base + i)]);
                for (size_t i = 0; i < c->outers.size(); ++i) g->stack[(size_t)np + i] = c->outers[i];
                g->ip = p->code.data();
                result = gv;
                return true;
            }
            if (ss->nativeDepth >= SQ_MAX_NATIVE_DEPTH) return raiseError("Native stack overflow");
            SQInteger savedTop = top;
            size_t entry = callstack.size();
            if (!startClosure(c, base, nargs, -1, true, false)) {
                if (raiseerror) callErrorHandler(lasterror);
                return false;
            }
            ++ss->nativeDepth;
            // execute runs from the new frame until that frame returns, fails, or the thread
            // suspends.
            SQExecResult r = execute(entry, raiseerror, result);
            --ss->nativeDepth;
            // On suspension top is left alone, so the frames stay in place for wakeup.
            if (r == SQExecResult::Suspended) return true;
            top = savedTop;
            return r == SQExecResult::Returned;
        }
        case OT_NATIVECLOSURE: {
            bool suspended;
            SQInteger savedTop = top;
            bool ok = callNative(fn.as<SQNativeClosure>(), base, nargs, result, suspended);
            top = savedTop;
            if (!ok && raiseerror) callErrorHandler(lasterror);
            return ok;
        }
        case OT_CLASS: {
            Value inst, ctor;
            if (!createInstance(fn.as<SQClass>(), inst, ctor)) return false;
            // The new instance becomes the constructor's `this`. The constructor is swapped into
            // the function slot for the recursive call and fn is put back afterwards; its result
            // is ignored and the instance is returned.
            if (nargs > 0) stack[(size_t)base] = inst;
            if (ctor._type == OT_CLOSURE || ctor._type == OT_NATIVECLOSURE) {
                stack[(size_t)funcIndex] = ctor;
                Value ignored;
                bool ok = call(funcIndex, nargs, ignored, raiseerror);
                stack[(size_t)funcIndex] = fn;
                if (!ok) return false;
            }
            result = inst;
            return true;
        }
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            Value mm;
            // Objects with a _call metamethod are callable: the arguments are copied out, because
            // callMetaMethod pushes new copies with the object as `this`.
            if (getMetaMethod(fn, MT_CALL, mm)) {
                std::vector<Value> args;
                for (SQInteger i = 0; i < nargs; ++i) args.push_back(stack[(size_t)(base + i)]);
                return callMetaMethod(mm, fn, args.data(), nargs, result);
            }
            break;
        }
        default: break;
    }
    raiseError("attempt to call '%s'", sq_typename(fn._type));
    if (raiseerror) callErrorHandler(lasterror);
    return false;
}

bool SQVM::callValue(const Value& fn, const Value* args, SQInteger nargs, Value& result, bool raiseerror) {
    SQInteger fi = top;
    // Pushes the function and its arguments at the current top, runs call on that slot, then pops
    // back to the old top whether the call succeeds or fails.
    if (!growStack(top + nargs + 1 + SQ_MIN_NATIVE_STACK)) return raiseError("stack overflow");
    push(fn);
    for (SQInteger i = 0; i < nargs; ++i) push(args[i]);
    bool ok = call(fi, nargs, result, raiseerror);
    while (top > fi) pop();
    return ok;
}

bool SQVM::callMetaMethod(const Value& closure, const Value& self, const Value* args, SQInteger nargs, Value& result) {
    Value all[8];
    // The receiver goes first, so the metamethod sees it as `this`.
    all[0] = self;
    for (SQInteger i = 0; i < nargs && i < 7; ++i) all[i + 1] = args[i];
    return callValue(closure, all, nargs + 1, result, false);
}

bool SQVM::getMetaMethod(const Value& obj, SQMetaMethod mm, Value& closure) {
    switch (obj._type) {
        // Tables and userdata find metamethods in their delegate table, under the interned name;
        // without a delegate there is none.
        case OT_TABLE: {
            SQTable* d = obj.as<SQTable>()->delegate;
            if (!d) return false;
            return d->get(ss->metanames[mm], closure);
        }
        case OT_USERDATA: {
            SQTable* d = obj.as<SQUserData>()->delegate;
            if (!d) return false;
            return d->get(ss->metanames[mm], closure);
        }
        case OT_INSTANCE:
            // Instances read the class's metamethod slot; a null slot means the class does not
            // define that metamethod.
            closure = obj.as<SQInstance>()->cls->metamethods[mm];
            return !closure.isNull();
        default: return false;
    }
}

bool SQVM::createInstance(SQClass* cls, Value& inst, Value& ctor) {
    cls->lock();
    // The class is locked before the instance is built. The constructor is only returned here;
    // call runs it.
    inst = Value(new SQInstance(ss, cls));
    ctor = cls->constructor;
    return true;
}

// ---- generators and threads ----------------------------------------------------------------------------------

bool SQVM::resumeGenerator(SQGenerator* g, Value& result, bool& yielded) {
    yielded = false;
    // Only suspended generators resume; dead and running ones are errors.
    if (g->state == SQGeneratorState::Dead) return raiseError("resuming dead generator");
    if (g->state == SQGeneratorState::Running) return raiseError("resuming active generator");
    if (ss->nativeDepth >= SQ_MAX_NATIVE_DEPTH) return raiseError("Native stack overflow");
    SQClosure* c = g->closure.as<SQClosure>();
    SQFunctionProto* p = c->proto;
    SQInteger savedTop = top;
    SQInteger base = top + 1;
    if (callstack.size() >= kMaxFrames || !growStack(base + p->stacksize + SQ_MIN_NATIVE_STACK))
        return raiseError("stack overflow");
    stack[(size_t)top] = Value(g);
    // The saved registers are moved, not copied, into the live stack; yielding must store them
    // back into g->stack.
    for (size_t i = 0; i < g->stack.size(); ++i) stack[(size_t)base + i] = std::move(g->stack[i]);
    g->stack.clear();
    uint32_t vbase = (uint32_t)vargs.size();
    for (auto& x : g->vargs) vargs.push_back(std::move(x));
    uint32_t nv = (uint32_t)g->vargs.size();
    g->vargs.clear();
    callstack.emplace_back();
    size_t entry = callstack.size() - 1;
    SQCallInfo& ci = callstack.back();
    ci.ip = g->ip;
    ci.closure = c;
    ci.base = base;
    ci.top = base + p->stacksize;
    ci.vargsBase = vbase;
    ci.nvargs = nv;
    ci.root = true;
    ci.generator = g;
    // Saved traps are rebound to this frame index and base, so errors inside the generator reach
    // its own handlers.
    for (auto& t : g->traps) traps.push_back({entry, base, t.handler, t.target});
    g->traps.clear();
    top = ci.top;
    g->state = SQGeneratorState::Running;
    ++ss->nativeDepth;
    SQExecResult r = execute(entry, false, result);
    --ss->nativeDepth;
    stack[(size_t)savedTop].setNull();
    top = savedTop;
    // A failure kills the generator; a plain return without a yield also returns true, with
    // yielded false.
    if (r == SQExecResult::Failed) {
        g->state = SQGeneratorState::Dead;
        return false;
    }
    yielded = r == SQExecResult::Yielded;
    return true;
}

bool SQVM::wakeup(const Value* wakeval, Value& result, bool raiseerror, bool throwerror) {
    if (vmstate != SQ_VMSTATE_SUSPENDED) {
        if (vmstate == SQ_VMSTATE_IDLE) return raiseError("cannot wakeup a idle thread");
        return raiseError("cannot wakeup a running thread");
    }
    if (callstack.empty()) return raiseError("cannot resume a vm that is not running any code");
    SQCallInfo& ci = callstack.back();
    // The wake value, or null, lands in the register the suspending instruction named, inside the
    // frame that was suspended.
    if (suspendTarget >= 0) stack[(size_t)(ci.base + suspendTarget)] = wakeval ? *wakeval : Value();
    vmstate = SQ_VMSTATE_RUNNING;
    if (throwerror) {
        // the error set by sq_throwerror surfaces where the VM was suspended
        suspendRequested = false;
    }
    ++ss->nativeDepth;
    // Execution resumes until the frame that was root at suspension returns; another suspension
    // leaves the VM suspended and returns true.
    SQExecResult r = execute(suspendedRootFrame, raiseerror, result, throwerror);
    --ss->nativeDepth;
    if (r == SQExecResult::Suspended) return true;
    vmstate = SQ_VMSTATE_IDLE;
    return r == SQExecResult::Returned;
}
