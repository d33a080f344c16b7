// sqapi.cpp - the C API: the only door between an embedding host and the engine's internals.
#include <algorithm>
#include <cstring>
#include <string>

#include "sqbaselib.h"
#include "sqcompiler.h"
#include "sqvm.h"

namespace {

// Returns a reference, so a write through it changes the stack slot in place, as sq_next does with
// the iterator.
Value& stk(HSQUIRRELVM v, SQInteger idx) { return v->stackAt(idx); }
// Positive indices are 1-based from the current frame's base, and negative ones count back from
// the top. With stackbase 5 and top 9, index 1 is slot 5 and index -1 is slot 8.
SQInteger absIndex(HSQUIRRELVM v, SQInteger idx) { return idx > 0 ? v->stackbase + idx - 1 : v->top + idx; }

// Passing the message as the %s argument keeps any '%' inside it from being read as a format
// directive. Returning SQ_ERROR lets callers write return fail(v, ...) in one step.
SQRESULT fail(HSQUIRRELVM v, const char* msg) {
    v->raiseError("%s", msg);
    return SQ_ERROR;
}

}  // namespace

// Values that are not reference counted come back as they are. Each counted object gets at most
// one SQWeakRef: it is created on the first request and stored in r->weakref, and later calls
// return that same one.
Value sq_makeweakref(SQSharedState* ss, const Value& o) {
    if (!ISREFCOUNTED(o._type)) return o;
    SQRefCounted* r = o.ref();
    if (!r->weakref) {
        SQWeakRef* w = new SQWeakRef(ss);
        w->target = o;
        r->weakref = w;
        return Value(w);
    }
    return Value(r->weakref);
}

// ---- virtual machine -----------------------------------------------------------------------------

HSQUIRRELVM sq_open(SQInteger initialstacksize) {
    (void)initialstacksize;
    // Builds a fresh state with its main VM. The extra reference taken on the VM with sq_addrefobj
    // is the one sq_close drops after releaseAll.
    SQSharedState* ss = new SQSharedState();
    SQVM* v = new SQVM(ss);
    sq_addrefobj(v);
    ss->mainVM = v;
    ss->registry = Value(new SQTable(ss, 0));
    ss->consttable = Value(new SQTable(ss, 0));
    v->roottable = Value(new SQTable(ss, 0));
    sq_registerdelegates(v);
    sq_registerbaselib(v);
    return v;
}

// The new thread uses the friend VM's state and starts with the friend's root table and foreign
// pointer as they are now. Later sq_setroottable or sq_setforeignptr calls on the friend do not
// reach the thread.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
    (void)initialstacksize;
    SQVM* t = new SQVM(friendvm->ss);
    t->roottable = friendvm->roottable;
    t->friendVM = friendvm;
    t->foreignptr = friendvm->foreignptr;
    // The returned handle and this new stack value on the friend VM refer to the same thread.
    friendvm->push(Value(t));
    return t;
}

// Works from any VM of the state because it goes through the state's main VM. The order is:
// releaseAll, then drop the main VM's reference from sq_open, then null the metanames and
// constructorName, then delete the state. No VM of that state can be used afterwards.
void sq_close(HSQUIRRELVM v) {
    SQSharedState* ss = v->ss;
    SQVM* mainvm = ss->mainVM;
    ss->releaseAll();
    sq_releaseobj(mainvm);
    for (auto& m : ss->metanames) m.setNull();
    ss->constructorName.setNull();
    delete ss;
}

// Takes the value on top. Script closures, native closures and null become the error handler; any
// other type is ignored. The value is popped in every case.
void sq_seterrorhandler(HSQUIRRELVM v) {
    Value& o = stk(v, -1);
    if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) v->ss->errorHandler = o;
    v->pop();
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->foreignptr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->foreignptr; }
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc) { v->ss->printfunc = printfunc; }
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->ss->printfunc; }
SQRESULT sq_suspendvm(HSQUIRRELVM v) {
    (void)v;
    return SQ_SUSPEND_FLAG;
}

// With resumedret, the top value is popped first and handed to wakeup as the suspended call's
// result. On success the result is pushed only when retval is set; on failure nothing is pushed.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror) {
    Value wake;
    if (resumedret) {
        wake = stk(v, -1);
        v->pop();
    }
    Value result;
    if (!v->wakeup(resumedret ? &wake : nullptr, result, raiseerror != 0, throwerror != 0)) return SQ_ERROR;
    if (retval) v->push(result);
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v) { return v->vmstate; }

// ---- compiler -------------------------------------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror) {
    // The read callback is called until it returns 0. Each non-zero result is appended as one char
    // to a single string, which is then compiled in one piece.
    std::string src;
    for (;;) {
        SQInteger c = read(p);
        if (c == 0) break;
        src += (char)c;
    }
    Value closure;
    // The closure is pushed only after a successful compile.
    if (!sq_compilescript(v, std::move(src), sourcename, raiseerror != 0, closure)) return SQ_ERROR;
    v->push(closure);
    return SQ_OK;
}

// size is a byte count, so the buffer need not be NUL-terminated; the string is built from the
// pointer and the length.
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror) {
    Value closure;
    if (!sq_compilescript(v, std::string(s, (size_t)size), sourcename, raiseerror != 0, closure)) return SQ_ERROR;
    v->push(closure);
    return SQ_OK;
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->ss->debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->ss->notifyallexceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->ss->compilererrorhandler = f; }

// ---- stack ---------------------------------------------------------------------------------------------------

void sq_push(HSQUIRRELVM v, SQInteger idx) {
    // The value is copied before push, so push reads a separate Value rather than a slot of the
    // stack it is changing.
    Value x = stk(v, idx);
    v->push(x);
}
void sq_pop(HSQUIRRELVM v, SQInteger n) {
    // Pops at most the values of the current frame: asking for 10 when only 3 lie above stackbase
    // pops 3.
    if (n > v->top - v->stackbase) n = v->top - v->stackbase;
    v->pop(n);
}
void sq_poptop(HSQUIRRELVM v) { sq_pop(v, 1); }
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
    // Every value above the removed slot moves down one place, and the now-duplicated top is
    // popped, keeping the order: removing index 2 from [a, b, c, d] leaves [a, c, d].
    SQInteger a = absIndex(v, idx);
    for (SQInteger i = a; i < v->top - 1; ++i) v->stack[(size_t)i] = std::move(v->stack[(size_t)i + 1]);
    v->pop();
}
// Counts only the current frame's values, from the same base that positive indices and sq_settop
// use.
SQInteger sq_gettop(HSQUIRRELVM v) { return v->top - v->stackbase; }
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    // A negative size is treated as 0.
    if (newtop < 0) newtop = 0;
    SQInteger target = v->stackbase + newtop;
    // Growing reserves SQ_MIN_NATIVE_STACK more slots than asked and fills the new ones with
    // nulls; shrinking pops instead, so newtop 2 with 5 values pops 3.
    if (target > v->top) {
        v->growStack(target + SQ_MIN_NATIVE_STACK);
        while (v->top < target) v->push(Value());
    } else {
        v->pop(v->top - target);
    }
}
void sq_reservestack(HSQUIRRELVM v, SQInteger nsize) { v->growStack(v->top + nsize); }
// Compares the value at -2 with the one at -1 through the VM's compare; neither is popped.
SQInteger sq_cmp(HSQUIRRELVM v) {
    SQInteger r = 0;
    v->compare(stk(v, -2), stk(v, -1), r);
    return r;
}
// Reads from src at idx and pushes a copy onto dest; src's stack is left as it is.
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) {
    Value x = stk(src, idx);
    dest->push(x);
}

// ---- object creation --------------------------------------------------------------------------------------------

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    // The returned pointer is the new userdata's own block, so writes through it show in the
    // pushed object.
    SQUserData* u = new SQUserData(v->ss, (SQInteger)size);
    v->push(Value(u));
    return u->data.get();
}
void sq_newtable(HSQUIRRELVM v) { v->push(Value(new SQTable(v->ss, 0))); }
// A negative size gives an empty array.
void sq_newarray(HSQUIRRELVM v, SQInteger size) { v->push(Value(new SQArray(v->ss, size < 0 ? 0 : size))); }
// The top nfreevars values become the closure's outers, deepest first, and are popped before the
// closure is pushed: with [..., a, b] and nfreevars 2 the outers are {a, b}.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    SQNativeClosure* nc = new SQNativeClosure(v->ss, func);
    Value c(nc);
    for (SQUnsignedInteger i = 0; i < nfreevars; ++i) nc->outers.push_back(stk(v, -(SQInteger)nfreevars + (SQInteger)i));
    v->pop((SQInteger)nfreevars);
    v->push(c);
}

// Turns a typemask string into one mask per parameter. Letters joined by '|' are ORed into one
// entry, and '.' gives an entry of -1 that accepts any type. Spaces are skipped, while an unknown
// letter or a trailing '|' fails. Example: "tn|s." yields three entries: table, then
// integer|float|string, then any.
bool sq_compiletypemask(std::vector<SQInteger>& res, const SQChar* typemask) {
    SQInteger mask = 0;
    size_t i = 0;
    while (typemask[i] != 0) {
        switch (typemask[i]) {
            case 'o': mask |= _RT_NULL; break;
            case 'i': mask |= _RT_INTEGER; break;
            case 'f': mask |= _RT_FLOAT; break;
            case 'n': mask |= (_RT_FLOAT | _RT_INTEGER); break;
            case 's': mask |= _RT_STRING; break;
            case 't': mask |= _RT_TABLE; break;
            case 'a': mask |= _RT_ARRAY; break;
            case 'u': mask |= _RT_USERDATA; break;
            case 'c': mask |= (_RT_CLOSURE | _RT_NATIVECLOSURE); break;
            case 'b': mask |= _RT_BOOL; break;
            case 'g': mask |= _RT_GENERATOR; break;
            case 'p': mask |= _RT_USERPOINTER; break;
            case 'v': mask |= _RT_THREAD; break;
            case 'x': mask |= _RT_INSTANCE; break;
            case 'y': mask |= _RT_CLASS; break;
            case 'r': mask |= _RT_WEAKREF; break;
            case '.':
                mask = -1;
                res.push_back(mask);
                ++i;
                mask = 0;
                continue;
            case ' ':
                ++i;
                continue;
            default: return false;
        }
        ++i;
        if (typemask[i] == '|') {
            ++i;
            if (typemask[i] == 0) return false;
            continue;
        }
        res.push_back(mask);
        mask = 0;
    }
    return true;
}

// Works on the native closure on top, which stays there. A null typemask clears the type checks.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    Value& o = stk(v, -1);
    if (o._type != OT_NATIVECLOSURE) return fail(v, "native closure expected");
    SQNativeClosure* nc = o.as<SQNativeClosure>();
    nc->nparamscheck = nparamscheck;
    if (typemask) {
        std::vector<SQInteger> res;
        if (!sq_compiletypemask(res, typemask)) return fail(v, "invalid typemask");
        nc->typecheck = res;
    } else {
        nc->typecheck.clear();
    }
    // SQ_MATCHTYPEMASKSTRING is replaced by the number of compiled entries, so typemask "ts" gives
    // nparamscheck 2.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nc->nparamscheck = (SQInteger)nc->typecheck.size();
    return SQ_OK;
}

// Builds a new closure rather than changing the one at idx. The copy shares proto or function,
// outers and checks with the source, and takes as env the weak reference of the value on top,
// which it replaces on the stack. Only tables, classes and instances are accepted as environments.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx);
    Value env = stk(v, -1);
    if (o._type != OT_CLOSURE && o._type != OT_NATIVECLOSURE) return fail(v, "the target is not a closure");
    if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE) return fail(v, "invalid environment");
    Value w = sq_makeweakref(v->ss, env);
    Value ret;
    if (o._type == OT_CLOSURE) {
        SQClosure* src = o.as<SQClosure>();
        SQClosure* c = new SQClosure(v->ss, src->proto);
        c->outers = src->outers;
        c->defaults = src->defaults;
        c->env = w;
        ret = Value(c);
    } else {
        SQNativeClosure* src = o.as<SQNativeClosure>();
        SQNativeClosure* c = new SQNativeClosure(v->ss, src->function);
        c->outers = src->outers;
        c->nparamscheck = src->nparamscheck;
        c->typecheck = src->typecheck;
        c->name = src->name;
        c->env = w;
        ret = Value(c);
    }
    v->pop();
    v->push(ret);
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    if (!s) {
        v->push(Value());
        return;
    }
    if (len < 0) len = (SQInteger)strlen(s);
    v->push(Value(v->ss->intern(s, len)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->push(Value::number(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->push(Value::integer(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->push(Value::boolean(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->push(Value::userpointer(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->push(Value()); }
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return stk(v, idx)._type; }

// Reports len for strings, count() for tables, the element count for arrays, size for userdata,
// and udsize for classes and for instances (through their class).
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    switch (o._type) {
        case OT_STRING: return o.as<SQString>()->len;
        case OT_TABLE: return o.as<SQTable>()->count();
        case OT_ARRAY: return (SQInteger)o.as<SQArray>()->values.size();
        case OT_USERDATA: return o.as<SQUserData>()->size;
        case OT_INSTANCE: return o.as<SQInstance>()->cls->udsize;
        case OT_CLASS: return o.as<SQClass>()->udsize;
        default: return fail(v, "type not supported");
    }
}

// Pushes the base class, or null when the class has none; the class stays at idx.
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    SQClass* b = o.as<SQClass>()->base;
    v->push(b ? Value(b) : Value());
    return SQ_OK;
}

// Leaves both operands on the stack. Any pair other than an instance and a class gives SQFalse
// without raising an error.
SQBool sq_instanceof(HSQUIRRELVM v) {
    Value& inst = stk(v, -2);
    Value& cls = stk(v, -1);
    if (inst._type != OT_INSTANCE || cls._type != OT_CLASS) return SQFalse;
    return inst.as<SQInstance>()->instanceOf(cls.as<SQClass>()) ? SQTrue : SQFalse;
}

// Converts a copy through toString and pushes the result; the original stays at idx.
void sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx), s;
    v->toString(o, s);
    v->push(s);
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = sq_isfalse(stk(v, idx)) ? SQFalse : SQTrue; }

// A type mismatch returns SQ_ERROR without raising, so a caller can probe a slot's type.
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    Value& o = stk(v, idx);
    if (o._type != OT_STRING) return SQ_ERROR;
    *c = o.as<SQString>()->data();
    return SQ_OK;
}
// Floats are accepted and converted through toInteger; strings and other types fail without
// raising.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    Value& o = stk(v, idx);
    if (!o.isNumeric()) return SQ_ERROR;
    *i = o.toInteger();
    return SQ_OK;
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    Value& o = stk(v, idx);
    if (!o.isNumeric()) return SQ_ERROR;
    *f = o.toFloat();
    return SQ_OK;
}
// Only booleans pass; integers are not converted, unlike the way sq_getinteger accepts floats.
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    Value& o = stk(v, idx);
    if (o._type != OT_BOOL) return SQ_ERROR;
    *b = o._unVal.nBool;
    return SQ_OK;
}
// Unlike sq_getuserpointer, a mismatch here raises an error through fail.
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
    Value& o = stk(v, idx);
    if (o._type != OT_THREAD) return fail(v, "wrong type");
    *thread = o.as<SQVM>();
    return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    Value& o = stk(v, idx);
    if (o._type != OT_USERPOINTER) return SQ_ERROR;
    *p = o._unVal.pUserPointer;
    return SQ_OK;
}
// typetag may be null when the caller does not want the tag.
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
    Value& o = stk(v, idx);
    if (o._type != OT_USERDATA) return fail(v, "wrong type");
    *p = o.as<SQUserData>()->data.get();
    if (typetag) *typetag = o.as<SQUserData>()->typetag;
    return SQ_OK;
}
// Only userdata and classes carry a tag of their own; an instance reports its class's tag through
// sq_getobjtypetag.
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
    Value& o = stk(v, idx);
    if (o._type == OT_USERDATA) o.as<SQUserData>()->typetag = typetag;
    else if (o._type == OT_CLASS) o.as<SQClass>()->typetag = typetag;
    else return fail(v, "invalid object type");
    return SQ_OK;
}
// Reads the tag straight from the object, with no VM to raise into; instances answer with their
// class's tag.
SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag) {
    switch (o->_type) {
        case OT_INSTANCE: *typetag = static_cast<SQInstance*>(o->_unVal.pRefCounted)->cls->typetag; return SQ_OK;
        case OT_USERDATA: *typetag = static_cast<SQUserData*>(o->_unVal.pRefCounted)->typetag; return SQ_OK;
        case OT_CLASS: *typetag = static_cast<SQClass*>(o->_unVal.pRefCounted)->typetag; return SQ_OK;
        default: return SQ_ERROR;
    }
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
    if (SQ_FAILED(sq_getobjtypetag(&stk(v, idx), typetag))) return fail(v, "invalid object type");
    return SQ_OK;
}
// Userdata, instances and classes each keep their own hook; for any other type the call does
// nothing and reports nothing.
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    Value& o = stk(v, idx);
    if (o._type == OT_USERDATA) o.as<SQUserData>()->hook = hook;
    else if (o._type == OT_INSTANCE) o.as<SQInstance>()->hook = hook;
    else if (o._type == OT_CLASS) o.as<SQClass>()->hook = hook;
}
// A negative minsize asks for 1024. The buffer comes from the SQSharedState, which threads made
// with sq_newthread share.
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) { return v->ss->scratch(minsize < 0 ? 1024 : minsize); }

// Only script closures have a proto to report; native closures fail here.
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars) {
    Value& o = stk(v, idx);
    if (o._type == OT_CLOSURE) {
        SQClosure* c = o.as<SQClosure>();
        *nparams = (SQUnsignedInteger)c->proto->nparams;
        *nfreevars = (SQUnsignedInteger)c->outers.size();
        return SQ_OK;
    }
    return fail(v, "the object is not a closure");
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    Value& o = stk(v, idx);
    if (o._type != OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
    o.as<SQNativeClosure>()->name = v->ss->str(name);
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
    Value& o = stk(v, idx);
    if (o._type != OT_INSTANCE) return fail(v, "the object is not a class instance");
    o.as<SQInstance>()->userpointer = p;
    return SQ_OK;
}
// With a non-null typetag, the instance's class and each base above it are searched, and a match
// anywhere in that chain passes. A null typetag skips the check.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
    Value& o = stk(v, idx);
    if (o._type != OT_INSTANCE) return fail(v, "the object is not a class instance");
    SQInstance* in = o.as<SQInstance>();
    if (typetag) {
        bool found = false;
        for (SQClass* c = in->cls; c; c = c->base)
            if (c->typetag == typetag) found = true;
        if (!found) return fail(v, "invalid type tag");
    }
    *p = in->userpointer;
    return SQ_OK;
}
// udsize can change only while the class is not locked.
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
    Value& o = stk(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    if (o.as<SQClass>()->locked) return fail(v, "the class is locked");
    o.as<SQClass>()->udsize = udsize;
    return SQ_OK;
}
// With hasbase, the base is taken from the top and popped, so the new class takes its place;
// without it nothing is popped.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
    SQClass* base = nullptr;
    Value bv;
    if (hasbase) {
        bv = stk(v, -1);
        if (bv._type != OT_CLASS) return fail(v, "invalid base type");
        base = bv.as<SQClass>();
        v->pop();
    }
    v->push(Value(new SQClass(v->ss, base)));
    return SQ_OK;
}
// The instance made by createInstance is pushed; the class stays at idx.
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    Value inst, ctor;
    v->createInstance(o.as<SQClass>(), inst, ctor);
    v->push(inst);
    return SQ_OK;
}

namespace {
// A null key selects the class's own attributes. Otherwise the member's entry holds an encoded
// position: odd values address methods and even ones defaultvalues, at index enc >> 1, so 5 is
// methods[2] and 4 is defaultvalues[2]. An unknown member gives nullptr.
Value* memberAttrs(SQClass* cls, const Value& key) {
    if (key.isNull()) return &cls->attributes;
    Value* idx = cls->members->find(key);
    if (!idx) return nullptr;
    SQInteger enc = idx->i();
    return (enc & 1) ? &cls->methods[(size_t)(enc >> 1)].attrs : &cls->defaultvalues[(size_t)(enc >> 1)].attrs;
}
}  // namespace

// Expects the key at -2 and the new attributes at -1. Both are popped and the previous attributes
// pushed in their place.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    Value key = stk(v, -2), val = stk(v, -1);
    Value* a = memberAttrs(o.as<SQClass>(), key);
    if (!a) return fail(v, "wrong index");
    Value old = *a;
    *a = val;
    v->pop(2);
    v->push(old);
    return SQ_OK;
}
// Replaces the key on top with the attributes it selects.
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx);
    if (o._type != OT_CLASS) return fail(v, "the object is not a class");
    Value key = stk(v, -1);
    Value* a = memberAttrs(o.as<SQClass>(), key);
    if (!a) return fail(v, "wrong index");
    Value res = *a;
    v->pop();
    v->push(res);
    return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    if (o._type != OT_INSTANCE) return fail(v, "the object is not a class instance");
    v->push(Value(o.as<SQInstance>()->cls));
    return SQ_OK;
}
// Values without a reference count come back as themselves, so an integer is pushed unchanged.
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx);
    v->push(sq_makeweakref(v->ss, o));
}
// Integers and floats share one delegate, as do script and native closures.
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
    SQSharedState* ss = v->ss;
    switch (t) {
        case OT_TABLE: v->push(ss->tableDelegate); break;
        case OT_ARRAY: v->push(ss->arrayDelegate); break;
        case OT_STRING: v->push(ss->stringDelegate); break;
        case OT_INTEGER:
        case OT_FLOAT: v->push(ss->numberDelegate); break;
        case OT_GENERATOR: v->push(ss->generatorDelegate); break;
        case OT_CLOSURE:
        case OT_NATIVECLOSURE: v->push(ss->closureDelegate); break;
        case OT_THREAD: v->push(ss->threadDelegate); break;
        case OT_CLASS: v->push(ss->classDelegate); break;
        case OT_INSTANCE: v->push(ss->instanceDelegate); break;
        case OT_WEAKREF: v->push(ss->weakrefDelegate); break;
        default: return fail(v, "the type doesn't have a default delegate");
    }
    return SQ_OK;
}

// ---- object manipulation -------------------------------------------------------------------------------------

SQRESULT sq_pushroottable(HSQUIRRELVM v) {
    v->push(v->roottable);
    return SQ_OK;
}
SQRESULT sq_pushregistrytable(HSQUIRRELVM v) {
    v->push(v->ss->registry);
    return SQ_OK;
}
SQRESULT sq_pushconsttable(HSQUIRRELVM v) {
    v->push(v->ss->consttable);
    return SQ_OK;
}
// Accepts a table or null; the value is popped once stored.
SQRESULT sq_setroottable(HSQUIRRELVM v) {
    Value o = stk(v, -1);
    if (o._type != OT_TABLE && o._type != OT_NULL) return fail(v, "ivalid type");
    v->roottable = o;
    v->pop();
    return SQ_OK;
}
// Unlike the root table, null is refused here.
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
    Value o = stk(v, -1);
    if (o._type != OT_TABLE) return fail(v, "ivalid type, expected table");
    v->ss->consttable = o;
    v->pop();
    return SQ_OK;
}

// Needs at least three values in the frame: the target, the key and the value. Early failures
// leave them all in place. Once the checks pass, key and value are popped whether or not newSlot
// succeeds, and the target stays.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    if (sq_gettop(v) < 3) return fail(v, "not enough params in the stack");
    Value self = stk(v, idx);
    if (self._type != OT_TABLE && self._type != OT_CLASS) return fail(v, "invalid param type");
    Value key = stk(v, -2), val = stk(v, -1);
    if (key._type == OT_NULL) return fail(v, "null is not a valid key");
    bool ok = v->newSlot(self, key, val, bstatic != 0);
    v->pop(2);
    return ok ? SQ_OK : SQ_ERROR;
}

// The key is popped before deleteSlot runs, so it is gone even when the delete fails; the removed
// value is pushed only with pushval.
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    Value self = stk(v, idx);
    Value key = stk(v, -1);
    if (key._type == OT_NULL) return fail(v, "null is not a valid key");
    v->pop();
    Value res;
    if (!v->deleteSlot(self, key, res)) return SQ_ERROR;
    if (pushval) v->push(res);
    return SQ_OK;
}

// Key and value are popped before the null-key check, so the stack is consumed on every path,
// unlike sq_newslot's early failures.
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
    Value self = stk(v, idx);
    Value key = stk(v, -2), val = stk(v, -1);
    v->pop(2);
    if (key._type == OT_NULL) return fail(v, "null cannot be used as index");
    return v->set(self, key, val, false) ? SQ_OK : SQ_ERROR;
}

// On success the key is replaced by the found value; otherwise the key is gone, nothing is pushed
// and an error is raised.
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
    Value self = stk(v, idx);
    Value key = stk(v, -1);
    v->pop();
    Value dest;
    if (v->get(self, key, dest, false, false)) {
        v->push(dest);
        return SQ_OK;
    }
    return fail(v, "the index doesn't exist");
}

// Looks up through the object's own get for tables, classes and instances. For arrays, a numeric
// key converted with toInteger must fall within 0..size-1, and the stored value passes through
// sq_deref before being pushed.
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
    Value self = stk(v, idx);
    Value key = stk(v, -1);
    v->pop();
    Value dest;
    bool found = false;
    switch (self._type) {
        case OT_TABLE: found = self.as<SQTable>()->get(key, dest); break;
        case OT_CLASS: found = self.as<SQClass>()->get(key, dest); break;
        case OT_INSTANCE: found = self.as<SQInstance>()->get(key, dest); break;
        case OT_ARRAY:
            if (key.isNumeric()) {
                SQInteger i = key.toInteger();
                auto& vals = self.as<SQArray>()->values;
                if (i >= 0 && i < (SQInteger)vals.size()) {
                    dest = sq_deref(vals[(size_t)i]);
                    found = true;
                }
            }
            break;
        default: return fail(v, "rawget works only on array/table/instance and class");
    }
    if (!found) return fail(v, "the index doesn't exist");
    v->push(dest);
    return SQ_OK;
}

// Key and value are popped first. Tables then always take the slot, classes refuse once locked,
// instances set only existing members, and arrays go through the VM's set.
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    Value self = stk(v, idx);
    Value key = stk(v, -2), val = stk(v, -1);
    v->pop(2);
    if (key._type == OT_NULL) return fail(v, "null key");
    switch (self._type) {
        case OT_TABLE: self.as<SQTable>()->newSlot(key, val); return SQ_OK;
        case OT_CLASS:
            if (!self.as<SQClass>()->newSlot(key, val, false)) return fail(v, "the class is locked");
            return SQ_OK;
        case OT_INSTANCE:
            if (!self.as<SQInstance>()->set(key, val)) return fail(v, "the index doesn't exist");
            return SQ_OK;
        case OT_ARRAY:
            if (!v->set(self, key, val, false)) return SQ_ERROR;
            return SQ_OK;
        default: return fail(v, "rawset works only on array/table/class and instance");
    }
}

// Only tables are accepted. The value is fetched before removal so that it can be pushed when
// pushval is set.
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    Value self = stk(v, idx);
    Value key = stk(v, -1);
    v->pop();
    if (self._type != OT_TABLE) return fail(v, "invalid param type");
    Value res;
    self.as<SQTable>()->get(key, res);
    self.as<SQTable>()->remove(key);
    if (pushval) v->push(res);
    return SQ_OK;
}

// Appends the value on top and then pops it; the array stays at idx.
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    arr.as<SQArray>()->values.push_back(stk(v, -1));
    v->pop();
    return SQ_OK;
}
// An empty array fails. Otherwise the last element is removed and pushed only with pushval.
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    auto& vals = arr.as<SQArray>()->values;
    if (vals.empty()) return fail(v, "empty array");
    Value last = vals.back();
    vals.pop_back();
    if (pushval) v->push(last);
    return SQ_OK;
}
// Growing appends default Values, which are null as in sq_pushnull; shrinking drops the tail.
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    if (newsize < 0) return fail(v, "negative size");
    arr.as<SQArray>()->values.resize((size_t)newsize);
    return SQ_OK;
}
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    auto& vals = arr.as<SQArray>()->values;
    std::reverse(vals.begin(), vals.end());
    return SQ_OK;
}
// itemidx must lie within 0..size-1.
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    auto& vals = arr.as<SQArray>()->values;
    if (itemidx < 0 || itemidx >= (SQInteger)vals.size()) return fail(v, "index out of range");
    vals.erase(vals.begin() + itemidx);
    return SQ_OK;
}
// destpos may equal the size, which appends. The inserted value is taken from the top and then
// popped.
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
    Value arr = stk(v, idx);
    if (arr._type != OT_ARRAY) return fail(v, "invalid param type");
    auto& vals = arr.as<SQArray>()->values;
    if (destpos < 0 || destpos > (SQInteger)vals.size()) return fail(v, "index out of range");
    vals.insert(vals.begin() + destpos, stk(v, -1));
    v->pop();
    return SQ_OK;
}

// Null removes the delegate. For tables, the new delegate's chain is walked first and refused if
// the table itself appears in it, so a table never becomes its own delegate, directly or through
// others.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    Value self = stk(v, idx);
    Value mt = stk(v, -1);
    SQTable* d = nullptr;
    if (mt._type == OT_TABLE) d = mt.as<SQTable>();
    else if (mt._type != OT_NULL) return fail(v, "invalid param type");
    if (self._type == OT_TABLE) {
        for (SQTable* p = d; p; p = p->delegate)
            if (p == self.as<SQTable>()) return fail(v, "delegate cycle detected");
        self.as<SQTable>()->setDelegate(d);
    } else if (self._type == OT_USERDATA) {
        SQUserData* u = self.as<SQUserData>();
        // The new delegate gains its reference before the old one is released, so setting the same
        // table again never drops its count to zero in between.
        if (d) sq_addrefobj(d);
        if (u->delegate) sq_releaseobj(u->delegate);
        u->delegate = d;
    } else {
        return fail(v, "wrong type");
    }
    v->pop();
    return SQ_OK;
}
// Pushes the delegate, or null when there is none.
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    Value& self = stk(v, idx);
    SQTable* d;
    if (self._type == OT_TABLE) d = self.as<SQTable>()->delegate;
    else if (self._type == OT_USERDATA) d = self.as<SQUserData>()->delegate;
    else return fail(v, "wrong type");
    v->push(d ? Value(d) : Value());
    return SQ_OK;
}
// Pushes the clone only when clone succeeds.
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx), dest;
    if (!v->clone(o, dest)) return SQ_ERROR;
    v->push(dest);
    return SQ_OK;
}
// nval is 0-based and must be below the closure's outer count. The new value comes from the top
// and is popped.
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    Value o = stk(v, idx);
    std::vector<Value>* outers = nullptr;
    if (o._type == OT_CLOSURE) outers = &o.as<SQClosure>()->outers;
    else if (o._type == OT_NATIVECLOSURE) outers = &o.as<SQNativeClosure>()->outers;
    else return fail(v, "the object is not a closure");
    if (nval >= outers->size()) return fail(v, "invalid free var index");
    (*outers)[nval] = stk(v, -1);
    v->pop();
    return SQ_OK;
}
// Returns null with nothing pushed when nval is out of range or the object is not a closure.
// Script closures name the outer from the proto; native closures answer "@NATIVE".
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    Value o = stk(v, idx);
    if (o._type == OT_CLOSURE) {
        SQClosure* c = o.as<SQClosure>();
        if (nval >= c->outers.size()) return nullptr;
        v->push(c->outers[nval]);
        return c->proto->outerNames[nval].as<SQString>()->data();
    }
    if (o._type == OT_NATIVECLOSURE) {
        SQNativeClosure* c = o.as<SQNativeClosure>();
        if (nval >= c->outers.size()) return nullptr;
        v->push(c->outers[nval]);
        return "@NATIVE";
    }
    return nullptr;
}

// The value on top is the iterator state; each success writes the advanced state back into that
// slot and pushes key and value, which the caller pops before the next call. When iteration is
// done, SQ_ERROR comes back with nothing pushed, so it doubles as the loop's end condition.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
    Value o = stk(v, idx);
    Value regs[3];
    regs[2] = stk(v, -1);
    bool done = false;
    if (o._type == OT_GENERATOR) return fail(v, "cannot iterate a generator");
    if (!v->foreachNext(o, regs, done)) return SQ_ERROR;
    if (done) return SQ_ERROR;
    stk(v, -1) = regs[2];
    v->push(regs[0]);
    v->push(regs[1]);
    return SQ_OK;
}

// Pushes the target held by the weak reference.
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    if (o._type != OT_WEAKREF) return fail(v, "the object must be a weakref");
    v->push(Value(o.as<SQWeakRef>()->target));
    return SQ_OK;
}

// Tables and arrays are emptied in place and stay on the stack.
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
    Value& o = stk(v, idx);
    if (o._type == OT_TABLE) o.as<SQTable>()->clear();
    else if (o._type == OT_ARRAY) o.as<SQArray>()->values.clear();
    else return fail(v, "clear only works on table and array");
    return SQ_OK;
}

// ---- calls ------------------------------------------------------------------------------------------------------

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    // The function sits just below its params values, the first of which is 'this': with top 10
    // and params 2, the function is at slot 7 and its arguments at 8 and 9. Everything above the
    // function is popped afterwards, leaving the function for the caller to pop. The result is
    // pushed only on success with retval.
    SQInteger fi = v->top - params - 1;
    if (params < 0 || fi < v->stackbase) return fail(v, "not enough params in the stack");
    Value result;
    bool ok = v->call(fi, params, result, raiseerror != 0);
    v->pop(v->top - (fi + 1) > 0 ? v->top - (fi + 1) : 0);
    if (!ok) return SQ_ERROR;
    if (retval) v->push(result);
    return SQ_OK;
}

// The generator stays on the stack. On failure the last error goes to the error handler only when
// raiseerror is set.
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
    Value g = stk(v, -1);
    if (g._type != OT_GENERATOR) return fail(v, "only generators can be resumed");
    Value result;
    bool yielded;
    if (!v->resumeGenerator(g.as<SQGenerator>(), result, yielded)) {
        if (raiseerror) v->callErrorHandler(v->lasterror);
        return SQ_ERROR;
    }
    if (retval) v->push(result);
    return SQ_OK;
}

// Level 0 is the innermost frame; a native frame or an out-of-range level returns null. The
// position tested is ip minus one, held at 0 at the start. Live locals are scanned from the last
// declared back while idx counts down, so idx 0 is the latest live local. Its value is pushed and
// its name returned.
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    if (level >= v->callstack.size()) return nullptr;
    SQCallInfo& ci = v->callstack[v->callstack.size() - 1 - level];
    if (!ci.closure) return nullptr;
    SQFunctionProto* p = ci.closure->proto;
    uint32_t op = (uint32_t)(ci.ip - p->code.data());
    if (op > 0) --op;
    for (size_t i = p->localvarinfos.size(); i-- > 0;) {
        const SQLocalVarInfo& lv = p->localvarinfos[i];
        if (lv.startOp <= op && lv.endOp >= op) {
            if (idx == 0) {
                v->push(v->stack[(size_t)(ci.base + lv.pos)]);
                return lv.name.as<SQString>()->data();
            }
            --idx;
        }
    }
    return nullptr;
}

// Only stores the message as the last error and returns SQ_ERROR, so a native function can write
// return sq_throwerror(v, ...).
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    v->lasterror = v->ss->str(err);
    return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v) { v->lasterror.setNull(); }
void sq_getlasterror(HSQUIRRELVM v) { v->push(v->lasterror); }

// ---- raw objects ------------------------------------------------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
    // Copies the type and value bits only; no reference is taken, so a host that keeps the handle
    // beyond the slot's life pairs it with sq_addref.
    const Value& o = stk(v, idx);
    po->_type = o._type;
    po->_unVal = o._unVal;
    return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->push(Value(obj)); }
// Host references are counted per object in hostRefs beside the object's own count, so sq_release
// can tell whether the host holds any. Values without a reference count are ignored.
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
    if (!ISREFCOUNTED(po->_type)) return;
    ++v->ss->hostRefs[po->_unVal.pRefCounted];
    sq_addrefobj(po->_unVal.pRefCounted);
}
// Returns SQTrue when the host's last reference goes, and for values without a count; SQFalse
// while host references remain. An object never passed to sq_addref is left alone and gives
// SQFalse.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
    if (!ISREFCOUNTED(po->_type)) return SQTrue;
    auto it = v->ss->hostRefs.find(po->_unVal.pRefCounted);
    if (it == v->ss->hostRefs.end()) return SQFalse;
    bool last = --it->second == 0;
    if (last) v->ss->hostRefs.erase(it);
    sq_releaseobj(po->_unVal.pRefCounted);
    return last ? SQTrue : SQFalse;
}
void sq_resetobject(HSQUIRRELVM v, HSQOBJECT* po) {
    (void)v;
    po->_type = OT_NULL;
    po->_unVal.nInteger = 0;
}
const SQChar* sq_objtostring(HSQOBJECT* o) {
    if (o->_type == OT_STRING) return static_cast<SQString*>(o->_unVal.pRefCounted)->data();
    return nullptr;
}
SQBool sq_objtobool(HSQOBJECT* o) { return sq_isfalse(*o) ? SQFalse : SQTrue; }
// The cast truncates floats toward zero, so 2.9 gives 2 and -2.9 gives -2; other types give 0.
SQInteger sq_objtointeger(HSQOBJECT* o) {
    if (o->_type == OT_INTEGER) return o->_unVal.nInteger;
    if (o->_type == OT_FLOAT) return (SQInteger)o->_unVal.fFloat;
    return 0;
}
// Integers are widened to SQFloat; other types give 0.
SQFloat sq_objtofloat(HSQOBJECT* o) {
    if (o->_type == OT_FLOAT) return o->_unVal.fFloat;
    if (o->_type == OT_INTEGER) return (SQFloat)o->_unVal.nInteger;
    return 0;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return v->ss->collectCycles(); }

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up) {
    (void)writef;
    (void)up;
    return fail(v, "cannot serialize a closure");
}
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    (void)readf;
    (void)up;
    return fail(v, "invalid stream");
}

// ---- debug ---------------------------------------------------------------------------------------------------------------

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    // Level 0 is the innermost call, and an out-of-range level gives SQ_ERROR with si untouched.
    // Script frames report name, source and the line of the instruction before ip. Native frames
    // give their name and the source "NATIVE", with line -1.
    if (level < 0 || (size_t)level >= v->callstack.size()) return SQ_ERROR;
    SQCallInfo& ci = v->callstack[v->callstack.size() - 1 - (size_t)level];
    si->funcname = nullptr;
    si->source = nullptr;
    si->line = -1;
    if (ci.closure) {
        SQFunctionProto* p = ci.closure->proto;
        if (p->name._type == OT_STRING) si->funcname = p->name.as<SQString>()->data();
        if (p->sourcename._type == OT_STRING) si->source = p->sourcename.as<SQString>()->data();
        const SQInstruction* ip = ci.ip > p->code.data() ? ci.ip - 1 : ci.ip;
        si->line = p->lineAt(ip);
    } else if (ci.native) {
        if (ci.native->name._type == OT_STRING) si->funcname = ci.native->name.as<SQString>()->data();
        si->source = "NATIVE";
    }
    return SQ_OK;
}

// funcid is the proto for script frames and the native closure otherwise, so it names the function
// rather than the frame.
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi) {
    if (level < 0 || (size_t)level >= v->callstack.size()) return SQ_ERROR;
    SQCallInfo& ci = v->callstack[v->callstack.size() - 1 - (size_t)level];
    fi->funcid = ci.closure ? (SQUserPointer)ci.closure->proto : (SQUserPointer)ci.native;
    fi->name = nullptr;
    fi->source = nullptr;
    if (ci.closure) {
        SQFunctionProto* p = ci.closure->proto;
        if (p->name._type == OT_STRING) fi->name = p->name.as<SQString>()->data();
        if (p->sourcename._type == OT_STRING) fi->source = p->sourcename.as<SQString>()->data();
    }
    return SQ_OK;
}

// Follows the same rule as sq_seterrorhandler: only closures or null are stored, and the top value
// is popped in every case.
void sq_setdebughook(HSQUIRRELVM v) {
    Value& o = stk(v, -1);
    if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) v->ss->setDebugHook(o);
    v->pop();
}
