// sqbaselib.cpp - global functions (print, assert, array, ...) and the default delegates.
#include "sqbaselib.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Returns a reference to the stack slot itself, so writes through it change that slot. Index 1 is
// the receiver (the delegates below read their object there) and index 2 onward are the script
// arguments.
Value& arg(HSQUIRRELVM v, SQInteger idx) { return v->stackAt(idx); }
// Counts the slots from the frame base to the top, so the receiver is included: a call with two
// script arguments gives 3.
SQInteger nargs(HSQUIRRELVM v) { return v->top - v->stackbase; }
// Pushes x and returns 1, which makes the pushed value the call's result; native functions that
// return 0 give the script no value.
SQInteger ret(HSQUIRRELVM v, const Value& x) {
    v->push(x);
    return 1;
}
// Passes sq_throwerror's result straight back, so callers can abort with "return error(...)".
SQInteger error(HSQUIRRELVM v, const char* msg) { return sq_throwerror(v, msg); }

// One row of a registration table; a row whose name is null ends the table.
struct NativeDef {
    const char* name;
    SQFUNCTION f;
    // Argument count including the receiver, copied into nparamscheck; negative counts follow
    // Squirrel's convention of a minimum count. typemask is compiled into the closure's type
    // checks only when it is non-null.
    SQInteger nparams;
    const char* typemask;
};

// Walks defs until the null-name sentinel, making one native closure per row, naming it, attaching
// its argument checks and adding it to t under that same name.
void registerInto(SQVM* v, SQTable* t, const NativeDef* defs) {
    for (const NativeDef* d = defs; d->name; ++d) {
        SQNativeClosure* nc = new SQNativeClosure(v->ss, d->f);
        Value c(nc);
        nc->nparamscheck = d->nparams;
        nc->name = v->ss->str(d->name);
        if (d->typemask) sq_compiletypemask(nc->typecheck, d->typemask);
        t->newSlot(v->ss->str(d->name), c);
    }
}

// ---- global functions --------------------------------------------------------------------------------------------

SQInteger base_print(HSQUIRRELVM v) {
    // The argument is converted through the VM's toString, and a failed conversion fails the call.
    // The text is written only when the shared state has a printfunc installed; otherwise it is
    // dropped.
    Value s;
    if (!v->toString(arg(v, 2), s)) return SQ_ERROR;
    if (v->ss->printfunc) v->ss->printfunc(v, "%s", s.as<SQString>()->data());
    return 0;
}

SQInteger base_assert(HSQUIRRELVM v) {
    // Only values that sq_isfalse reports as false raise the error; every other value passes.
    if (sq_isfalse(arg(v, 2))) return error(v, "assertion failed");
    return 0;
}

SQInteger base_type(HSQUIRRELVM v) { return ret(v, v->ss->str(sq_typename(arg(v, 2)._type))); }

SQInteger base_array(HSQUIRRELVM v) {
    // Sizes outside 0 to 1<<28 (268435456) are rejected before anything is allocated.
    SQInteger size = arg(v, 2).toInteger();
    if (size < 0) return error(v, "negative size");
    if (size > (1 << 28)) return error(v, "negative size");
    SQArray* a = new SQArray(v->ss, size);
    Value av(a);
    // nargs above 2 means a fill value was given (receiver, size, fill), and it is copied into
    // every slot.
    if (nargs(v) > 2)
        for (auto& x : a->values) x = arg(v, 3);
    return ret(v, av);
}

SQInteger base_getroottable(HSQUIRRELVM v) { return ret(v, v->roottable); }
// Accepts only a table or null, and returns the previous root so the script can restore it later.
SQInteger base_setroottable(HSQUIRRELVM v) {
    Value old = v->roottable;
    Value& t = arg(v, 2);
    if (t._type != OT_TABLE && t._type != OT_NULL) return error(v, "wrong type");
    v->roottable = t;
    return ret(v, old);
}
SQInteger base_getconsttable(HSQUIRRELVM v) { return ret(v, v->ss->consttable); }
// Same swap as setroottable, but for the const table kept on the shared state ss, and null is not
// accepted.
SQInteger base_setconsttable(HSQUIRRELVM v) {
    Value old = v->ss->consttable;
    Value& t = arg(v, 2);
    if (t._type != OT_TABLE) return error(v, "ivalid type, expected table");
    v->ss->consttable = t;
    return ret(v, old);
}

// len is passed explicitly, so the whole string buffer is compiled rather than text up to a first
// zero byte. The optional second argument names the buffer, defaulting to "unnamedbuffer".
// Returning 1 takes the stack top as the result.
SQInteger base_compilestring(HSQUIRRELVM v) {
    const char* src = arg(v, 2).as<SQString>()->data();
    SQInteger len = arg(v, 2).as<SQString>()->len;
    const char* name = nargs(v) > 2 ? arg(v, 3).as<SQString>()->data() : "unnamedbuffer";
    if (SQ_FAILED(sq_compilebuffer(v, src, len, name, SQFalse))) return SQ_ERROR;
    return 1;
}

// Returns the count from collectCycles as an integer.
SQInteger base_collectgarbage(HSQUIRRELVM v) { return ret(v, Value::integer(v->ss->collectCycles())); }

// Passes the call's stack unchanged to the API function and returns no value; setdebughook below
// works the same way.
SQInteger base_seterrorhandler(HSQUIRRELVM v) {
    sq_seterrorhandler(v);
    return 0;
}
SQInteger base_setdebughook(HSQUIRRELVM v) {
    sq_setdebughook(v);
    return 0;
}
SQInteger base_enabledebuginfo(HSQUIRRELVM v) {
    // Any value that is not false turns debug info on for the shared state.
    v->ss->debuginfo = !sq_isfalse(arg(v, 2));
    return 0;
}

// Builds a table {func, src, line, locals} for the frame at the given level. When sq_stackinfos
// fails, returning 0 gives the script no value. Missing names or sources become "unknown".
SQInteger base_getstackinfos(HSQUIRRELVM v) {
    SQInteger level = arg(v, 2).toInteger();
    SQStackInfos si;
    if (SQ_FAILED(sq_stackinfos(v, level, &si))) return 0;
    // Each sq_newslot(v, -3, ...) stores the key and value just pushed into the table three slots
    // down and leaves that table on top again.
    sq_newtable(v);
    sq_pushstring(v, "func", -1);
    sq_pushstring(v, si.funcname ? si.funcname : "unknown", -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "src", -1);
    sq_pushstring(v, si.source ? si.source : "unknown", -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "line", -1);
    sq_pushinteger(v, si.line);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "locals", -1);
    // While this inner table is filled, the stack holds outer table, "locals", inner table, so it
    // sits at -4 once a value and a name are pushed above it.
    sq_newtable(v);
    SQUnsignedInteger seq = 0;
    const char* name;
    // sq_getlocal pushes the local's value and returns its name, or null after the last one. The
    // name is pushed, the value is copied above it, the pair goes into the inner table at -4, and
    // the original value is popped.
    while ((name = sq_getlocal(v, (SQUnsignedInteger)level, seq))) {
        sq_pushstring(v, name, -1);
        sq_push(v, -2);
        sq_newslot(v, -4, SQFalse);
        sq_pop(v, 1);
        ++seq;
    }
    // Stores the finished locals table under "locals" in the outer table, which is left on top as
    // the result.
    sq_newslot(v, -3, SQFalse);
    return 1;
}

// The closure is copied out before the thread is created, then pushed as the new thread's first
// slot. thread_call later keeps that slot and requires t->top >= 1.
SQInteger base_newthread(HSQUIRRELVM v) {
    Value fn = arg(v, 2);
    HSQUIRRELVM t = sq_newthread(v, 1024);
    t->push(fn);
    return 1;
}

SQInteger base_suspend(HSQUIRRELVM v) { return sq_suspendvm(v); }
SQInteger base_dummy(HSQUIRRELVM) { return 0; }

// ---- number (integer, float, bool) -----------------------------------------------------------------------------------

SQInteger number_tofloat(HSQUIRRELVM v) {
    // Booleans become 1.0 or 0.0; every other value goes through toFloat.
    Value& o = arg(v, 1);
    if (o._type == OT_BOOL) return ret(v, Value::number(o._unVal.nBool ? 1.0f : 0.0f));
    return ret(v, Value::number(o.toFloat()));
}
SQInteger number_tointeger(HSQUIRRELVM v) {
    Value& o = arg(v, 1);
    if (o._type == OT_BOOL) return ret(v, Value::integer(o._unVal.nBool ? 1 : 0));
    return ret(v, Value::integer(o.toInteger()));
}
SQInteger obj_tostring(HSQUIRRELVM v) {
    Value s;
    if (!v->toString(arg(v, 1), s)) return SQ_ERROR;
    return ret(v, s);
}
SQInteger number_tochar(HSQUIRRELVM v) {
    // Only the low byte survives the cast to char: 321 becomes 65, giving "A".
    char c = (char)arg(v, 1).toInteger();
    return ret(v, Value(v->ss->intern(&c, 1)));
}
SQInteger obj_weakref(HSQUIRRELVM v) { return ret(v, sq_makeweakref(v->ss, arg(v, 1))); }

// ---- string --------------------------------------------------------------------------------------------------------------

// Converts the way the reference does: base-10 integer unless the text holds a '.'.
bool stringToNumber(const char* s, Value& out) {
    // Text containing a '.' is parsed with strtod, and anything else as base-10 with strtoll. Only
    // the start must parse and trailing text is ignored: "12abc" gives 12, "1.5x" gives 1.5, "1e5"
    // gives 1, and "abc" fails.
    char* end;
    if (strchr(s, '.')) {
        double d = strtod(s, &end);
        if (end == s) return false;
        out = Value::number((SQFloat)d);
        return true;
    }
    long long i = strtoll(s, &end, 10);
    if (end == s) return false;
    out = Value::integer(i);
    return true;
}

SQInteger string_len(HSQUIRRELVM v) { return ret(v, Value::integer(arg(v, 1).as<SQString>()->len)); }
// A dotted string is parsed as a float first and then converted with toInteger.
SQInteger string_tointeger(HSQUIRRELVM v) {
    Value n;
    if (!stringToNumber(arg(v, 1).as<SQString>()->data(), n)) return error(v, "cannot convert the string");
    return ret(v, Value::integer(n.toInteger()));
}
SQInteger string_tofloat(HSQUIRRELVM v) {
    Value n;
    if (!stringToNumber(arg(v, 1).as<SQString>()->data(), n)) return error(v, "cannot convert the string");
    return ret(v, Value::number(n.toFloat()));
}

// Reads an optional start (argument 2, default 0) and end (argument 3, default len), where
// negative values count back from len. With len 5, slice(-2) gives 3..5 and slice(1, -1) gives
// 1..4. The call fails when start is outside 0..len, or end is before start or past len.
bool sliceRange(HSQUIRRELVM v, SQInteger len, SQInteger& start, SQInteger& end) {
    start = nargs(v) > 1 ? arg(v, 2).toInteger() : 0;
    end = nargs(v) > 2 ? arg(v, 3).toInteger() : len;
    if (start < 0) start += len;
    if (end < 0) end += len;
    if (start < 0 || start > len || end < start || end > len) return false;
    return true;
}

SQInteger string_slice(HSQUIRRELVM v) {
    SQString* s = arg(v, 1).as<SQString>();
    SQInteger start, end;
    if (!sliceRange(v, s->len, start, end)) return error(v, "slice out of range");
    // Interns bytes [start, end); start == end yields an empty string.
    return ret(v, Value(v->ss->intern(s->data() + start, end - start)));
}

SQInteger string_find(HSQUIRRELVM v) {
    SQString* s = arg(v, 1).as<SQString>();
    SQString* sub = arg(v, 2).as<SQString>();
    SQInteger start = nargs(v) > 2 ? arg(v, 3).toInteger() : 0;
    // An out-of-range start, like a failed search, returns 0, so the script gets no value rather
    // than an error.
    if (start < 0 || start > s->len) return 0;
    std::string_view hay(s->data(), (size_t)s->len);
    size_t pos = hay.find(std::string_view(sub->data(), (size_t)sub->len), (size_t)start);
    if (pos == std::string_view::npos) return 0;
    return ret(v, Value::integer((SQInteger)pos));
}

// Works on a byte copy and passes each byte through toupper or tolower. The cast to unsigned char
// keeps bytes above 127 valid input, and the mapping follows the current C locale.
SQInteger string_case(HSQUIRRELVM v, bool upper) {
    SQString* s = arg(v, 1).as<SQString>();
    std::string out(s->data(), (size_t)s->len);
    for (char& c : out) c = (char)(upper ? toupper((unsigned char)c) : tolower((unsigned char)c));
    return ret(v, Value(v->ss->intern(out.data(), (SQInteger)out.size())));
}
SQInteger string_tolower(HSQUIRRELVM v) { return string_case(v, false); }
SQInteger string_toupper(HSQUIRRELVM v) { return string_case(v, true); }

// ---- table ---------------------------------------------------------------------------------------------------------------

SQInteger table_len(HSQUIRRELVM v) { return ret(v, Value::integer(arg(v, 1).as<SQTable>()->count())); }
// Looks only in the table's own slots. A miss is an error that quotes at most 50 characters of the
// printable key.
SQInteger table_rawget(HSQUIRRELVM v) {
    Value r;
    if (!arg(v, 1).as<SQTable>()->get(arg(v, 2), r)) {
        Value s = v->printable(arg(v, 2));
        return v->raiseError("the index '%.50s' does not exist", s.as<SQString>()->data()), SQ_ERROR;
    }
    return ret(v, r);
}
SQInteger table_rawset(HSQUIRRELVM v) {
    if (arg(v, 2).isNull()) return error(v, "null key");
    arg(v, 1).as<SQTable>()->newSlot(arg(v, 2), arg(v, 3));
    return 0;
}
// Reads the value before removing it so it can be returned. A missing key returns no value and
// raises no error.
SQInteger table_rawdelete(HSQUIRRELVM v) {
    Value r;
    SQTable* t = arg(v, 1).as<SQTable>();
    if (!t->get(arg(v, 2), r)) return 0;
    t->remove(arg(v, 2));
    return ret(v, r);
}
// Tables check their own slots. Classes check their members table, and instances check their
// class's members table. Any other type reports false.
SQInteger obj_rawin(HSQUIRRELVM v) {
    Value& o = arg(v, 1);
    bool found = false;
    if (o._type == OT_TABLE) found = o.as<SQTable>()->find(arg(v, 2)) != nullptr;
    else if (o._type == OT_CLASS) found = o.as<SQClass>()->members->find(arg(v, 2)) != nullptr;
    else if (o._type == OT_INSTANCE) found = o.as<SQInstance>()->cls->members->find(arg(v, 2)) != nullptr;
    sq_pushbool(v, found ? SQTrue : SQFalse);
    return 1;
}
SQInteger obj_clear(HSQUIRRELVM v) {
    if (SQ_FAILED(sq_clear(v, 1))) return SQ_ERROR;
    return 0;
}

// ---- array ---------------------------------------------------------------------------------------------------------------

std::vector<Value>& values(HSQUIRRELVM v) { return arg(v, 1).as<SQArray>()->values; }

SQInteger array_len(HSQUIRRELVM v) { return ret(v, Value::integer((SQInteger)values(v).size())); }
SQInteger array_append(HSQUIRRELVM v) {
    values(v).push_back(arg(v, 2));
    return 0;
}
SQInteger array_extend(HSQUIRRELVM v) {
    // Copies the source values first, so a.extend(a) appends a snapshot instead of reading from
    // the vector while it grows.
    std::vector<Value> src = arg(v, 2).as<SQArray>()->values;
    auto& dst = values(v);
    dst.insert(dst.end(), src.begin(), src.end());
    return 0;
}
SQInteger array_pop(HSQUIRRELVM v) {
    auto& vals = values(v);
    if (vals.empty()) return error(v, "empty array");
    // Copied before pop_back, since a reference to back() would dangle after the pop.
    Value last = vals.back();
    vals.pop_back();
    return ret(v, last);
}
SQInteger array_top(HSQUIRRELVM v) {
    auto& vals = values(v);
    if (vals.empty()) return error(v, "top() on a empty array");
    // Returns the sq_deref of the last element rather than the stored value.
    return ret(v, sq_deref(vals.back()));
}
SQInteger array_insert(HSQUIRRELVM v) {
    auto& vals = values(v);
    SQInteger i = arg(v, 2).toInteger();
    // i == size is allowed and appends at the end; remove below requires i < size.
    if (i < 0 || i > (SQInteger)vals.size()) return error(v, "index out of range");
    vals.insert(vals.begin() + i, arg(v, 3));
    return 0;
}
SQInteger array_remove(HSQUIRRELVM v) {
    auto& vals = values(v);
    SQInteger i = arg(v, 2).toInteger();
    if (i < 0 || i >= (SQInteger)vals.size()) return error(v, "index out of range");
    Value r = vals[(size_t)i];
    vals.erase(vals.begin() + i);
    return ret(v, r);
}
// Growing leaves new slots default-constructed unless a fill argument is given; shrinking drops
// the tail. Sizes outside 0 to 1<<28 are rejected.
SQInteger array_resize(HSQUIRRELVM v) {
    auto& vals = values(v);
    SQInteger n = arg(v, 2).toInteger();
    if (n < 0) return error(v, "negative size");
    if (n > (1 << 28)) return error(v, "negative size");
    size_t old = vals.size();
    vals.resize((size_t)n);
    if (nargs(v) > 2)
        for (size_t i = old; i < vals.size(); ++i) vals[i] = arg(v, 3);
    return 0;
}
SQInteger array_reverse(HSQUIRRELVM v) {
    auto& vals = values(v);
    std::reverse(vals.begin(), vals.end());
    return 0;
}
// Returns a new array holding a copy of [start, end), with the same range rules as string slice.
SQInteger array_slice(HSQUIRRELVM v) {
    auto& vals = values(v);
    SQInteger start, end;
    if (!sliceRange(v, (SQInteger)vals.size(), start, end)) return error(v, "slice out of range");
    SQArray* a = new SQArray(v->ss, 0);
    Value av(a);
    a->values.assign(vals.begin() + start, vals.begin() + end);
    return ret(v, av);
}

// Heap sort, comparing with the script's function when one is given.
bool sortCompare(HSQUIRRELVM v, const Value& a, const Value& b, const Value& fn, SQInteger& r) {
    // Without a script function the VM's own compare is used. Otherwise fn is called with the root
    // table as this and (a, b), and it must return a number, where r > 0 ranks a above b. When a
    // failed call leaves no string error, a generic message is raised.
    if (fn.isNull()) return v->compare(a, b, r);
    Value args[3] = {v->roottable, a, b};
    Value res;
    if (!v->callValue(fn, args, 3, res, false)) {
        if (v->lasterror._type != OT_STRING) v->raiseError("compare func failed");
        return false;
    }
    // raiseError's result is passed back as this function's result.
    if (!res.isNumeric()) return v->raiseError("numeric value expected as return value of the compare function");
    r = res.toInteger();
    return true;
}

// Moves arr[root] down a heap in which the children of index i are 2i and 2i+1, limited to bottom
// inclusive. At each step it picks the higher-ranked child and swaps while the root ranks lower.
// Bounds are checked again on every step, and elements are copied before each comparison, because
// a script comparator can resize the array during the sort.
bool siftDown(HSQUIRRELVM v, SQArray* arr, SQInteger root, SQInteger bottom, const Value& fn) {
    SQInteger maxChild, r, root2;
    bool done = false;
    while (((root2 = root * 2) <= bottom) && !done) {
        // When 2*root equals bottom, only one child lies within the heap.
        if (root2 == bottom) {
            maxChild = root2;
        } else {
            if ((size_t)(root2 + 1) >= arr->values.size()) return v->raiseError("array resized during sort");
            Value x = arr->values[(size_t)root2], y = arr->values[(size_t)root2 + 1];
            if (!sortCompare(v, x, y, fn, r)) return false;
            maxChild = r > 0 ? root2 : root2 + 1;
        }
        if ((size_t)maxChild >= arr->values.size() || (size_t)root >= arr->values.size())
            return v->raiseError("array resized during sort");
        Value x = arr->values[(size_t)root], y = arr->values[(size_t)maxChild];
        if (!sortCompare(v, x, y, fn, r)) return false;
        if (r < 0) {
            // root == maxChild happens at root 0, where 2*0 is 0, so the element is compared with
            // itself. A negative result there would swap nothing and loop forever, so it is
            // treated as an error.
            if (root == maxChild) return v->raiseError("inconsistent compare function");
            std::swap(arr->values[(size_t)root], arr->values[(size_t)maxChild]);
            root = maxChild;
        } else {
            done = true;
        }
    }
    return true;
}

// Heapifies from n/2 down to 0 over the whole array, then for i = n-1 down to 1 swaps the top
// element into slot i and sifts 0..i-1. For n = 4, the roots sifted are 2, 1 and 0, then i runs 3,
// 2, 1. Any comparator failure returns at once and leaves the array partly sorted.
SQInteger array_sort(HSQUIRRELVM v) {
    Value av = arg(v, 1);
    SQArray* a = av.as<SQArray>();
    Value fn = nargs(v) > 1 ? arg(v, 2) : Value();
    SQInteger n = (SQInteger)a->values.size();
    if (n > 1) {
        for (SQInteger i = n / 2; i >= 0; --i)
            if (!siftDown(v, a, i, n - 1, fn)) return SQ_ERROR;
        for (SQInteger i = n - 1; i >= 1; --i) {
            if ((size_t)i >= a->values.size()) return error(v, "array resized during sort");
            std::swap(a->values[0], a->values[(size_t)i]);
            if (!siftDown(v, a, 0, i - 1, fn)) return SQ_ERROR;
        }
    }
    return 0;
}

// ---- closures ----------------------------------------------------------------------------------------------------------

SQInteger closure_call(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_call(v, nargs(v) - 1, SQTrue, SQTrue)) ? 1 : SQ_ERROR; }
// call and pcall pass the nargs-1 values above the closure to sq_call, the first acting as this.
// pcall sets raiseerror false, but a failure still returns SQ_ERROR.
SQInteger closure_pcall(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_call(v, nargs(v) - 1, SQTrue, SQFalse)) ? 1 : SQ_ERROR; }
// The elements are copied before sq_pop, because arg(v, 2) refers to the stack slot being popped.
// They are then pushed after the closure, and the array's first element acts as this.
SQInteger closure_acallimpl(HSQUIRRELVM v, bool raise) {
    std::vector<Value> args = arg(v, 2).as<SQArray>()->values;
    sq_pop(v, 1);
    for (auto& a : args) v->push(a);
    return SQ_SUCCEEDED(sq_call(v, (SQInteger)args.size(), SQTrue, raise ? SQTrue : SQFalse)) ? 1 : SQ_ERROR;
}
SQInteger closure_acall(HSQUIRRELVM v) { return closure_acallimpl(v, true); }
SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acallimpl(v, false); }
SQInteger closure_bindenv(HSQUIRRELVM v) {
    if (SQ_FAILED(sq_bindenv(v, 1))) return SQ_ERROR;
    return 1;
}

// ---- generators, threads -----------------------------------------------------------------------------------------------

SQInteger generator_getstatus(HSQUIRRELVM v) {
    // Any state other than Suspended or Running is reported as "dead".
    switch (arg(v, 1).as<SQGenerator>()->state) {
        case SQGeneratorState::Suspended: return ret(v, v->ss->str("suspended"));
        case SQGeneratorState::Running: return ret(v, v->ss->str("running"));
        default: return ret(v, v->ss->str("dead"));
    }
}

// The thread must be idle and still hold the function placed by newthread in slot 0. Everything
// above that slot is cleared, and the root table is pushed as this, followed by the call's
// arguments. t.call(1, 2) gives nargs 3 and pushes root, 1, 2, which are the n = 3 values passed
// to call. Unless the thread suspended, its stack is trimmed back to the function so it can be
// called again. On failure the thread's error is copied to the caller.
SQInteger thread_call(HSQUIRRELVM v) {
    Value tv = arg(v, 1);
    SQVM* t = tv.as<SQVM>();
    if (t->vmstate != SQ_VMSTATE_IDLE) return error(v, "wrong parameter");
    if (t->top < 1) return error(v, "wrong parameter");
    SQInteger n = nargs(v);
    t->pop(t->top - 1);
    t->push(t->roottable);
    for (SQInteger i = 2; i <= n; ++i) t->push(arg(v, i));
    Value result;
    bool ok = t->call(0, n, result, false);
    if (t->vmstate != SQ_VMSTATE_SUSPENDED) t->pop(t->top - 1);
    if (!ok) {
        v->lasterror = t->lasterror;
        return SQ_ERROR;
    }
    return ret(v, result);
}

// A thread cannot wake itself. The optional argument, or null, is handed to wakeup. The stack is
// trimmed only when the thread has neither suspended again nor kept any frames, and slot 0 is kept
// when there is more than one slot.
SQInteger thread_wakeup(HSQUIRRELVM v) {
    Value tv = arg(v, 1);
    SQVM* t = tv.as<SQVM>();
    if (t == v) return error(v, "cannot wakeup a running thread");
    Value wake = nargs(v) > 1 ? arg(v, 2) : Value();
    Value result;
    bool ok = t->wakeup(&wake, result, true, false);
    if (t->vmstate != SQ_VMSTATE_SUSPENDED && t->callstack.empty()) t->pop(t->top > 1 ? t->top - 1 : 0);
    if (!ok) {
        v->lasterror = t->lasterror;
        return SQ_ERROR;
    }
    return ret(v, result);
}

SQInteger thread_getstatus(HSQUIRRELVM v) {
    switch (arg(v, 1).as<SQVM>()->vmstate) {
        case SQ_VMSTATE_IDLE: return ret(v, v->ss->str("idle"));
        case SQ_VMSTATE_RUNNING: return ret(v, v->ss->str("running"));
        // Any state other than idle or running is reported as "suspended".
        default: return ret(v, v->ss->str("suspended"));
    }
}

// ---- classes, instances, weak references -----------------------------------------------------------------------------

SQInteger class_getattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR; }
// The indices are relative to the top: with receiver and arguments on the stack, setattributes
// reaches the class at -3, getattributes at -2, and instance, which takes no argument, at -1.
SQInteger class_setattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR; }
SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, -1)) ? 1 : SQ_ERROR; }
SQInteger instance_getclass(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR; }
SQInteger weakref_ref(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR; }

// nparams includes the receiver, so "print" takes one script argument; "compilestring" and "array"
// take at least one, and "suspend" takes any number.
const NativeDef kBaseFuncs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, 2, nullptr},
    {"print", base_print, 2, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"collectgarbage", base_collectgarbage, 1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Shared by integers, floats and booleans, as the "n|b" masks allow.
const NativeDef kNumberDelegate[] = {
    {"tointeger", number_tointeger, 1, "n|b"}, {"tofloat", number_tofloat, 1, "n|b"},
    {"tostring", obj_tostring, 1, "."},       {"tochar", number_tochar, 1, "n|b"},
    {"weakref", obj_weakref, 1, nullptr},     {nullptr, nullptr, 0, nullptr}};

const NativeDef kStringDelegate[] = {
    {"len", string_len, 1, "s"},         {"tointeger", string_tointeger, 1, "s"}, {"tofloat", string_tofloat, 1, "s"},
    {"tostring", obj_tostring, 1, "."},  {"slice", string_slice, -1, "s n  n"},  {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"}, {"toupper", string_toupper, 1, "s"},    {"weakref", obj_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

const NativeDef kTableDelegate[] = {
    {"len", table_len, 1, "t"},         {"rawget", table_rawget, 2, "t"},     {"rawset", table_rawset, 3, "t"},
    {"rawdelete", table_rawdelete, 2, "t"}, {"rawin", obj_rawin, 2, "t"},     {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."}, {"clear", obj_clear, 1, "."},        {nullptr, nullptr, 0, nullptr}};

const NativeDef kArrayDelegate[] = {
    {"len", array_len, 1, "a"},          {"append", array_append, 2, "a"},   {"extend", array_extend, 2, "aa"},
    {"push", array_append, 2, "a"},      {"pop", array_pop, 1, "a"},         {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},   {"remove", array_remove, 2, "an"},  {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},  {"sort", array_sort, -1, "ac"},     {"slice", array_slice, -1, "ann"},
    {"weakref", obj_weakref, 1, nullptr}, {"tostring", obj_tostring, 1, "."}, {"clear", obj_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

const NativeDef kClosureDelegate[] = {
    {"call", closure_call, -1, "c"},        {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},      {"pacall", closure_pacall, 2, "ca"},
    {"weakref", obj_weakref, 1, nullptr},   {"tostring", obj_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"}, {nullptr, nullptr, 0, nullptr}};

const NativeDef kGeneratorDelegate[] = {{"getstatus", generator_getstatus, 1, "g"},
                                        {"weakref", obj_weakref, 1, nullptr},
                                        {"tostring", obj_tostring, 1, "."},
                                        {nullptr, nullptr, 0, nullptr}};

const NativeDef kThreadDelegate[] = {{"call", thread_call, -1, "v"},           {"wakeup", thread_wakeup, -1, "v"},
                                     {"getstatus", thread_getstatus, 1, "v"},   {"weakref", obj_weakref, 1, nullptr},
                                     {"tostring", obj_tostring, 1, "."},        {nullptr, nullptr, 0, nullptr}};

const NativeDef kClassDelegate[] = {{"getattributes", class_getattributes, 2, "y."},
                                    {"setattributes", class_setattributes, 3, "y.."},
                                    {"rawin", obj_rawin, 2, "y"},
                                    {"weakref", obj_weakref, 1, nullptr},
                                    {"tostring", obj_tostring, 1, "."},
                                    {"instance", class_instance, 1, "y"},
                                    {nullptr, nullptr, 0, nullptr}};

const NativeDef kInstanceDelegate[] = {{"getclass", instance_getclass, 1, "x"},   {"rawin", obj_rawin, 2, "x"},
                                       {"weakref", obj_weakref, 1, nullptr},     {"tostring", obj_tostring, 1, "."},
                                       {nullptr, nullptr, 0, nullptr}};

const NativeDef kWeakrefDelegate[] = {{"ref", weakref_ref, 1, "r"},
                                      {"weakref", obj_weakref, 1, nullptr},
                                      {"tostring", obj_tostring, 1, "."},
                                      {nullptr, nullptr, 0, nullptr}};

// Builds a fresh table holding every function in defs.
Value makeDelegate(SQVM* v, const NativeDef* defs) {
    SQTable* t = new SQTable(v->ss, 0);
    Value tv(t);
    registerInto(v, t, defs);
    return tv;
}

}  // namespace

// Builds one delegate table for each built-in type and stores it on the shared state; calling
// again replaces the earlier tables.
void sq_registerdelegates(SQVM* v) {
    SQSharedState* ss = v->ss;
    ss->tableDelegate = makeDelegate(v, kTableDelegate);
    ss->arrayDelegate = makeDelegate(v, kArrayDelegate);
    ss->stringDelegate = makeDelegate(v, kStringDelegate);
    ss->numberDelegate = makeDelegate(v, kNumberDelegate);
    ss->closureDelegate = makeDelegate(v, kClosureDelegate);
    ss->generatorDelegate = makeDelegate(v, kGeneratorDelegate);
    ss->threadDelegate = makeDelegate(v, kThreadDelegate);
    ss->classDelegate = makeDelegate(v, kClassDelegate);
    ss->instanceDelegate = makeDelegate(v, kInstanceDelegate);
    ss->weakrefDelegate = makeDelegate(v, kWeakrefDelegate);
}

// v->roottable must hold a table. Besides the global functions, the root gets _version_ and the
// byte sizes of SQChar, SQInteger and SQFloat.
void sq_registerbaselib(SQVM* v) {
    SQTable* root = v->roottable.as<SQTable>();
    registerInto(v, root, kBaseFuncs);
    root->newSlot(v->ss->str("_version_"), v->ss->str(SQUIRREL_VERSION));
    root->newSlot(v->ss->str("_charsize_"), Value::integer((SQInteger)sizeof(SQChar)));
    root->newSlot(v->ss->str("_intsize_"), Value::integer((SQInteger)sizeof(SQInteger)));
    root->newSlot(v->ss->str("_floatsize_"), Value::integer((SQInteger)sizeof(SQFloat)));
}
