// sqexec.cpp - the instruction loop. Script-to-script calls push a frame and continue in the same
// loop; natives, metamethods and generator bodies re-enter it through call()/resumeGenerator().
#include <cmath>
#include <cstring>

#include "sqvm.h"

namespace {

// Computes the wrapping integer result for ADD, SUB and MUL through uint64_t casts, so overflow
// wraps in two's complement instead of being undefined; for example INT64_MAX + 1 gives INT64_MIN.
// Any other opcode returns false and leaves r untouched.
inline bool arithInt(int op, SQInteger a, SQInteger b, SQInteger& r) {
    switch (op) {
        case OP_ADD: r = (SQInteger)((uint64_t)a + (uint64_t)b); return true;
        case OP_SUB: r = (SQInteger)((uint64_t)a - (uint64_t)b); return true;
        case OP_MUL: r = (SQInteger)((uint64_t)a * (uint64_t)b); return true;
        default: return false;
    }
}

// Slow-path read: obj[key] with delegation and metamethods; a miss raises the index error.
bool getOrRaise(SQVM* vm, const Value& obj, const Value& key, Value& dest, bool fetchRoot) {
    // get() gets the caller's fetchRoot flag unchanged. Only GETENV and PREPCALLENV pass true, the
    // reads that look a name up against the frame's 'this'; every other slow-path read passes
    // false.
    if (vm->get(obj, key, dest, false, fetchRoot)) return true;
    return vm->raiseIdxError(key);
}

}  // namespace

// Registers are the slots of the current frame, starting at ci->base. regs is a raw pointer into
// 'stack', so it must be refreshed with RELOAD() after anything that may push frames or grow the
// stack.
#define R(x) (regs[(x)])
// Re-reads both the frame pointer and the register base, because nested calls can reallocate
// callstack and stack and leave the cached pointers dangling.
#define RELOAD()                        \
    do {                                \
        ci = &callstack.back();         \
        regs = stack.data() + ci->base; \
    } while (0)
// Every raised error ends here; the handler reads the error from lasterror, so raiseError or an
// explicit assignment must come first.
#define THROW() goto exception
#if defined(__GNUC__) && !defined(SQ_NO_THREADED)
#define SQ_THREADED 1
// Threaded dispatch: simple handlers jump straight to the next one. Handlers that may leave scopes
// holding Values use NEXT(), an ordinary goto, so their destructors run.
#define CASE(x) \
    case OP_##x: \
    lbl_##x
// Fetches the next instruction and jumps straight to its label, skipping the loop head and the
// switch.
#define FAST_NEXT()                 \
    do {                            \
        ins = *ip++;                \
        goto* kDispatch[ins.op];    \
    } while (0)
#else
// Without computed goto the labels are plain case labels, and 'continue' goes back to the fetch at
// the top of the loop.
#define CASE(x) case OP_##x
#define FAST_NEXT() continue
#endif
// Unlike FAST_NEXT in threaded builds, this is an ordinary jump out of the handler's block, so
// local Values are destroyed before the next fetch.
#define NEXT() goto next_instruction
// Stores the current ip in the frame before any call that can raise or re-enter the VM, so line
// lookups, hooks and unwinding see the right instruction.
#define SAVE() (ci->ip = ip)

// Runs instructions from the top frame until one of four things happens: the frame marked root
// returns, a generator yields, a native suspends, or an error finds no trap at or above entryFrame
// and unwinds back to that depth. With throwFirst set, execution starts in the exception handler
// and uses the current lasterror.
SQExecResult SQVM::execute(size_t entryFrame, bool raiseerror, Value& result, bool throwFirst) {
    // Counts nested execute() calls. The suspend check in CALL uses it so that suspending is
    // allowed only when no other execute() is below this one.
    ++executeDepth;
    if (vmstate == SQ_VMSTATE_IDLE) vmstate = SQ_VMSTATE_RUNNING;
    SQCallInfo* ci = &callstack.back();
    Value* regs = stack.data() + ci->base;
    const SQInstruction* ip = ci->ip;
    SQExecResult outcome = SQExecResult::Returned;
    SQInstruction ins;
#ifdef SQ_THREADED
#define SQ_LABEL(name) &&lbl_##name,
    // Built from the same SQ_OPCODES list that defines the opcodes, so index i holds the label for
    // opcode i. It is static, so it is built once for all calls.
    static void* const kDispatch[OP_COUNT] = {SQ_OPCODES(SQ_LABEL)};
#undef SQ_LABEL
#endif
    // The pointers above are already loaded, so the handler can unwind or jump to a trap as if the
    // error had been raised in the loop.
    if (throwFirst) THROW();

    for (;;) {
    next_instruction:
        ins = *ip++;
#ifdef SQ_THREADED
        // In threaded builds this jump makes the switch below unreachable from the top of the
        // loop; its case labels only serve as jump targets.
        goto* kDispatch[ins.op];
#endif
        switch (ins.op) {
            // arg indexes the literal table of the running function.
            CASE(LOAD): R(ins.a) = ci->closure->proto->literals[(size_t)ins.arg]; FAST_NEXT();
            CASE(LOADINT): R(ins.a).setInteger(ins.arg); FAST_NEXT();
            CASE(LOADFLOAT): {
                SQFloat f;
                // arg holds the raw bits of the float; memcpy reinterprets them without breaking
                // aliasing rules.
                memcpy(&f, &ins.arg, sizeof f);
                R(ins.a).setFloat(f);
                FAST_NEXT();
            }
            CASE(LOADBOOL): R(ins.a).setBool(ins.arg != 0); FAST_NEXT();
            // Clears arg consecutive registers starting at a; with arg 0 nothing is written.
            CASE(LOADNULLS):
                for (int i = 0; i < ins.arg; ++i) R(ins.a + i).setNull();
                FAST_NEXT();
            CASE(LOADROOT): R(ins.a) = roottable; FAST_NEXT();
            CASE(MOVE): R(ins.a) = R(ins.b); FAST_NEXT();
            // Fast path: a string literal key on a table or an instance. Every other case, and any
            // miss, goes to getOrRaise, which also handles delegation and metamethods.
            CASE(GETK): {
                const Value& obj = R(ins.b);
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        FAST_NEXT();
                    }
                } else if (obj._type == OT_INSTANCE) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(key.as<SQString>());
                    if (idx) {
                        // members maps a name to an encoded index. The low bit selects a method
                        // (1) or a field (0), and the rest is the position; for example 5 is
                        // methods[2] and 4 is values[2].
                        SQInteger enc = idx->i();
                        if (enc & 1) R(ins.a) = sq_deref(in->cls->methods[(size_t)(enc >> 1)].val);
                        else R(ins.a) = sq_deref(in->values[(size_t)(enc >> 1)]);
                        FAST_NEXT();
                    }
                }
                SAVE();
                // Copies the operands out of the stack first, because get() may run script code
                // that grows the stack and invalidates the references obj and key.
                Value o = obj, k = key, dest;
                if (!getOrRaise(this, o, k, dest, false)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(GET): {
                const Value& obj = R(ins.b);
                const Value& key = R(ins.c);
                // Fast path: an array indexed by an integer, or a table hit. Other kinds of
                // containers and misses take the slow path.
                if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                    auto& vals = obj.as<SQArray>()->values;
                    // The cast to unsigned makes a negative index fail the bounds check; -1
                    // becomes 2^64-1 and is then handled by the slow path.
                    uint64_t i = (uint64_t)key.i();
                    if (i < vals.size()) {
                        R(ins.a) = sq_deref(vals[(size_t)i]);
                        FAST_NEXT();
                    }
                } else if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->find(key);
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        FAST_NEXT();
                    }
                }
                SAVE();
                Value o = obj, k = key, dest;
                if (!getOrRaise(this, o, k, dest, false)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(GETENV): {
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                // Register 0 is the frame's 'this', which names without an explicit object are
                // looked up against.
                const Value& self = R(0);
                if (self._type == OT_TABLE) {
                    Value* v = self.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        FAST_NEXT();
                    }
                }
                SAVE();
                Value o = self, k = key, dest;
                if (!getOrRaise(this, o, k, dest, true)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            // Only existing slots are written directly. A missing key, a method slot or another
            // kind of object goes through set(), which decides whether the write is allowed.
            CASE(SETK): {
                const Value& obj = R(ins.a);
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        *v = R(ins.c);
                        FAST_NEXT();
                    }
                } else if (obj._type == OT_INSTANCE) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(key.as<SQString>());
                    // An odd index marks a method, and assigning to a method through an instance
                    // always takes the slow path.
                    if (idx && !(idx->i() & 1)) {
                        in->values[(size_t)(idx->i() >> 1)] = R(ins.c);
                        FAST_NEXT();
                    }
                }
                SAVE();
                Value o = obj, k = key, v = R(ins.c);
                if (!set(o, k, v, false)) THROW();
                RELOAD();
                NEXT();
            }
            CASE(SET): {
                const Value& obj = R(ins.a);
                const Value& key = R(ins.b);
                // Only in-range writes to an existing array element are done inline; appending
                // past the end and every other container go through set().
                if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                    auto& vals = obj.as<SQArray>()->values;
                    uint64_t i = (uint64_t)key.i();
                    if (i < vals.size()) {
                        vals[(size_t)i] = R(ins.c);
                        FAST_NEXT();
                    }
                }
                SAVE();
                Value o = obj, k = key, v = R(ins.c);
                if (!set(o, k, v, false)) THROW();
                RELOAD();
                NEXT();
            }
            CASE(SETENV): {
                // Always takes the slow path, with fetchRoot set as for GETENV.
                SAVE();
                Value o = R(0), k = ci->closure->proto->literals[(size_t)ins.arg], v = R(ins.c);
                if (!set(o, k, v, true)) THROW();
                RELOAD();
                NEXT();
            }
            CASE(NEWSLOT):
            CASE(NEWSLOTA): {
                SAVE();
                Value o = R(ins.a), k = R(ins.b), v = R(ins.c);
                // For NEWSLOTA, bit 0x100 of arg marks a static member and the low byte names the
                // register holding attributes, where 255 means none. For example, arg 0x105 means
                // static with attributes in R(5).
                bool isStatic = ins.op == OP_NEWSLOTA && (ins.arg & 0x100);
                int attrReg = ins.op == OP_NEWSLOTA ? (ins.arg & 0xff) : 255;
                if (o._type == OT_CLASS) {
                    SQClass* cls = o.as<SQClass>();
                    // A class with a _newmember metamethod gets the key, value, attributes and
                    // static flag instead of a slot being created. This happens only for the
                    // attributed form; plain NEWSLOT on such a class still calls newSlot.
                    if (!cls->metamethods[MT_NEWMEMBER].isNull() && ins.op == OP_NEWSLOTA) {
                        Value args[4] = {k, v, attrReg != 255 ? R(attrReg) : Value(), Value::boolean(isStatic)};
                        Value ignored;
                        if (!callMetaMethod(cls->metamethods[MT_NEWMEMBER], o, args, 4, ignored)) THROW();
                        RELOAD();
                        NEXT();
                    }
                }
                if (!newSlot(o, k, v, isStatic)) THROW();
                RELOAD();
                // Attributes are stored after the slot exists, by finding its encoded index and
                // writing to the method or default-value entry it points to.
                if (attrReg != 255 && o._type == OT_CLASS) {
                    SQClass* cls = o.as<SQClass>();
                    Value* idx = cls->members->find(k);
                    if (idx) {
                        SQInteger enc = idx->i();
                        if (enc & 1) cls->methods[(size_t)(enc >> 1)].attrs = R(attrReg);
                        else cls->defaultvalues[(size_t)(enc >> 1)].attrs = R(attrReg);
                    }
                }
                NEXT();
            }
            CASE(DELETE): {
                SAVE();
                Value o = R(ins.b), k = R(ins.c), res;
                if (!deleteSlot(o, k, res)) THROW();
                RELOAD();
                R(ins.a) = std::move(res);
                NEXT();
            }
            CASE(ADD):
            CASE(SUB):
            CASE(MUL): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                // With type tags as distinct bits, the OR equals OT_INTEGER only when both
                // operands are integers. If it has no bits beyond OT_INTEGER and OT_FLOAT, both
                // operands are numbers and at least one is a float.
                int mask = a._type | b._type;
                if (mask == OT_INTEGER) {
                    SQInteger r = 0;
                    // The return value is ignored because ins.op can only be ADD, SUB or MUL here.
                    arithInt(ins.op, a.i(), b.i(), r);
                    R(ins.a).setInteger(r);
                    FAST_NEXT();
                }
                if ((mask & ~(OT_INTEGER | OT_FLOAT)) == 0) {
                    // Mixed integer and float operands are both widened to SQFloat; for example 1
                    // + 2.5 gives 3.5.
                    SQFloat x = a.toFloat(), y = b.toFloat();
                    R(ins.a).setFloat(ins.op == OP_ADD ? x + y : ins.op == OP_SUB ? x - y : x * y);
                    FAST_NEXT();
                }
                // Non-numeric operands, such as string concatenation or metamethods, are left to
                // arith(), which may re-enter the VM.
                SAVE();
                Value x = a, y = b, dest;
                if (!arith(ins.op, dest, x, y)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(DIV):
            CASE(MOD): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                int mask = a._type | b._type;
                if (mask == OT_INTEGER) {
                    SQInteger y = b.i();
                    // Only integer division checks for zero. The float branch below lets IEEE
                    // rules produce inf or NaN without raising.
                    if (y == 0) {
                        SAVE();
                        raiseError(ins.op == OP_DIV ? "division by zero" : "modulo by zero");
                        THROW();
                    }
                    SQInteger x = a.i();
                    // Dividing by -1 is done as an unsigned negation, so INT64_MIN / -1 wraps to
                    // INT64_MIN instead of overflowing, and any value modulo -1 is 0.
                    if (y == -1) R(ins.a).setInteger(ins.op == OP_DIV ? (SQInteger)(0ULL - (uint64_t)x) : 0);
                    else R(ins.a).setInteger(ins.op == OP_DIV ? x / y : x % y);
                    FAST_NEXT();
                }
                if ((mask & ~(OT_INTEGER | OT_FLOAT)) == 0) {
                    SQFloat x = a.toFloat(), y = b.toFloat();
                    R(ins.a).setFloat(ins.op == OP_DIV ? x / y : std::fmod(x, y));
                    FAST_NEXT();
                }
                SAVE();
                Value x = a, y = b, dest;
                if (!arith(ins.op, dest, x, y)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            // Adds the signed immediate in arg to R(b). Integers wrap as in ADD, and floats add
            // the immediate converted to SQFloat.
            CASE(ADDI): {
                const Value& a = R(ins.b);
                if (a._type == OT_INTEGER) {
                    R(ins.a).setInteger((SQInteger)((uint64_t)a.i() + (uint64_t)(SQInteger)ins.arg));
                    FAST_NEXT();
                }
                if (a._type == OT_FLOAT) {
                    R(ins.a).setFloat(a.f() + (SQFloat)ins.arg);
                    FAST_NEXT();
                }
                SAVE();
                Value x = a, dest;
                // c marks a subtraction compiled with a negated immediate
                bool sub = ins.c == 1;
                // The slow path rebuilds the source operation, so metamethods see the operator
                // that was written. For example, x - 3 stored as arg -3 with c=1 calls arith(SUB,
                // x, 3).
                if (!arith(sub ? OP_SUB : OP_ADD, dest, x, Value::integer(sub ? -(SQInteger)ins.arg : ins.arg))) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(BAND):
            CASE(BOR):
            CASE(BXOR):
            CASE(SHL):
            CASE(SHR):
            CASE(USHR): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                if ((a._type | b._type) == OT_INTEGER) {
                    SQInteger x = a.i(), y = b.i(), r = 0;
                    switch (ins.op) {
                        case OP_BAND: r = x & y; break;
                        case OP_BOR: r = x | y; break;
                        case OP_BXOR: r = x ^ y; break;
                        // Shift counts are masked to 0..63, so 1 << 65 gives 2. SHL shifts as
                        // unsigned to avoid signed overflow, SHR shifts the signed value, and USHR
                        // shifts the unsigned bits so zeros come in from the left.
                        case OP_SHL: r = (SQInteger)((uint64_t)x << (y & 63)); break;
                        case OP_SHR: r = x >> (y & 63); break;
                        default: r = (SQInteger)((uint64_t)x >> (y & 63)); break;
                    }
                    R(ins.a).setInteger(r);
                    FAST_NEXT();
                }
                SAVE();
                raiseError("bitwise op between '%s' and '%s'", sq_typename(a._type), sq_typename(b._type));
                THROW();
            }
            CASE(EQ):
            CASE(NE): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                // When the types match, identical raw payload bits count as equal without calling
                // isEqual; otherwise isEqual decides. Equality never raises, so no SAVE is needed.
                bool eq = a._type == b._type ? a._unVal.nInteger == b._unVal.nInteger || isEqual(a, b) : isEqual(a, b);
                R(ins.a).setBool(ins.op == OP_EQ ? eq : !eq);
                FAST_NEXT();
            }
            CASE(LT):
            CASE(LE):
            CASE(GT):
            CASE(GE): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                bool res;
                if ((a._type | b._type) == OT_INTEGER) {
                    SQInteger x = a.i(), y = b.i();
                    res = ins.op == OP_LT ? x < y : ins.op == OP_LE ? x <= y : ins.op == OP_GT ? x > y : x >= y;
                } else {
                    SAVE();
                    Value x = a, y = b;
                    // The offset from OP_EQ is passed as the comparison kind, the same kind JCMP
                    // passes from ins.a. This requires LT, LE, GT and GE to follow EQ in the order
                    // of the CMP_ codes.
                    if (!cmpOp(ins.op - OP_EQ, x, y, res)) THROW();
                    RELOAD();
                }
                R(ins.a).setBool(res);
                FAST_NEXT();
            }
            // Compares R(b) with R(c) using the CMP_ code in a and skips arg instructions when the
            // result is false, so the instruction after it is the body of the condition.
            CASE(JCMP): {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                bool res;
                if ((a._type | b._type) == OT_INTEGER) {
                    SQInteger x = a.i(), y = b.i();
                    switch (ins.a) {
                        case CMP_EQ: res = x == y; break;
                        case CMP_NE: res = x != y; break;
                        case CMP_LT: res = x < y; break;
                        case CMP_LE: res = x <= y; break;
                        case CMP_GT: res = x > y; break;
                        default: res = x >= y; break;
                    }
                } else if (ins.a == CMP_EQ || ins.a == CMP_NE) {
                    bool eq = isEqual(a, b);
                    res = ins.a == CMP_EQ ? eq : !eq;
                } else {
                    SAVE();
                    Value x = a, y = b;
                    if (!cmpOp(ins.a, x, y, res)) THROW();
                    RELOAD();
                }
                if (!res) ip += ins.arg;
                FAST_NEXT();
            }
            CASE(NOT): R(ins.a).setBool(sq_isfalse(R(ins.b))); FAST_NEXT();
            CASE(NEG): {
                const Value& a = R(ins.b);
                if (a._type == OT_INTEGER) {
                    R(ins.a).setInteger((SQInteger)(0ULL - (uint64_t)a.i()));
                    FAST_NEXT();
                }
                if (a._type == OT_FLOAT) {
                    R(ins.a).setFloat(-a.f());
                    FAST_NEXT();
                }
                SAVE();
                Value x = a, dest;
                if (!negate(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(BNOT): {
                const Value& a = R(ins.b);
                if (a._type != OT_INTEGER) {
                    SAVE();
                    raiseError("attempt to perform a bitwise op on a %s", sq_typename(a._type));
                    THROW();
                }
                R(ins.a).setInteger(~a.i());
                FAST_NEXT();
            }
            CASE(TYPEOF): {
                SAVE();
                Value x = R(ins.b), dest;
                if (!typeOf(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(INSTANCEOF): {
                const Value& a = R(ins.b);
                const Value& c = R(ins.c);
                if (c._type != OT_CLASS) {
                    SAVE();
                    raiseError("cannot apply instanceof between a %s and a %s", sq_typename(a._type),
                               sq_typename(c._type));
                    THROW();
                }
                R(ins.a).setBool(a._type == OT_INSTANCE && a.as<SQInstance>()->instanceOf(c.as<SQClass>()));
                FAST_NEXT();
            }
            CASE(IN): {
                SAVE();
                Value k = R(ins.b), o = R(ins.c);
                bool r = exists(o, k);
                RELOAD();
                R(ins.a).setBool(r);
                NEXT();
            }
            CASE(JMP):
                if (ins.arg < 0 && ss->stepBudget >= 0 && ss->stepBudget-- == 0) {
                    ss->stepBudget = 0;  // stays exhausted
                    SAVE();
                    raiseError("step budget exhausted");
                    THROW();
                }
                ip += ins.arg;
                FAST_NEXT();
            CASE(JZ):
                if (sq_isfalse(R(ins.a))) ip += ins.arg;
                FAST_NEXT();
            CASE(JNZ):
                if (!sq_isfalse(R(ins.a))) ip += ins.arg;
                FAST_NEXT();
            CASE(CALL):
            CASE(TAILCALL): {
                Value& fn = R(ins.a);
                // Register a holds the callee and a+1 holds 'this'; nargs counts from that slot,
                // so nbase is where the callee's frame will start.
                SQInteger nargs = ins.arg;
                SQInteger nbase = ci->base + ins.a + 1;
                SAVE();
                if (fn._type == OT_CLOSURE && !fn.as<SQClosure>()->proto->generator) {
                    SQClosure* c = fn.as<SQClosure>();
                    // A closure with a bound environment runs with that environment as 'this',
                    // replacing whatever the caller put there.
                    if (!c->env.isNull()) R(ins.a + 1) = Value(sq_deref(c->env));
                    // Frames that are root, generator or constructor frames are never replaced,
                    // because their return is handled specially and must still run.
                    if (ins.op == OP_TAILCALL && !ci->root && !ci->generator && !ci->returnThis) {
                        if (__builtin_expect(ci->hooked, 0)) {
                            // the replaced frame returns as far as the hook is concerned
                            callDebugHook('r', ci->closure->proto, ci->closure->proto->lineAt(ip - 1));
                            RELOAD();
                        }
                        // reuse the frame: move function and arguments down to this frame's base
                        SQInteger base = ci->base;
                        int target = ci->target;
                        stack[(size_t)(base - 1)] = R(ins.a);
                        for (SQInteger i = 0; i < nargs; ++i) stack[(size_t)(base + i)] = std::move(stack[(size_t)(nbase + i)]);
                        SQInteger end = ci->top;
                        for (SQInteger i = base + nargs; i < end; ++i) stack[(size_t)i].setNull();
                        if (ci->nvargs) vargs.resize(ci->vargsBase);
                        while (!traps.empty() && traps.back().frame >= callstack.size() - 1) traps.pop_back();
                        callstack.pop_back();
                        if (!startClosure(c, base, nargs, target, false, true)) {
                            // Gives the unwinder a frame at this depth with a valid ip, because
                            // the old frame is already gone and the error must still be reported
                            // and unwound from here.
                            callstack.emplace_back();  // keep a frame for the unwinder
                            callstack.back().base = base;
                            callstack.back().top = base + nargs;
                            callstack.back().closure = c;
                            callstack.back().ip = c->proto->code.data();
                            THROW();
                        }
                        RELOAD();
                        ip = ci->ip;
                        FAST_NEXT();
                    }
                    SQFunctionProto* p = c->proto;
                    SQInteger needed = nbase + p->stacksize;
                    // The inline path is taken only when nothing startClosure would do is needed:
                    // no argument adjustment, no varargs or captured variables, no step budget, no
                    // debug hook, room for another frame, and a stack already large enough.
                    if (nargs == p->nparams && !p->varparams && c->outers.empty() && ss->stepBudget < 0 &&
                        !ss->debugHookOn && callstack.size() < SQ_MAX_FRAMES &&
                        needed + SQ_MIN_NATIVE_STACK <= (SQInteger)stack.size()) {
                        // common case: exact arguments, no free variables, stack already large enough
                        uint32_t vb = (uint32_t)vargs.size();
                        callstack.emplace_back();
                        ci = &callstack.back();
                        ci->ip = p->code.data();
                        ci->closure = c;
                        ci->base = nbase;
                        ci->top = needed;
                        // RETURN writes the result into this register of the caller when the frame
                        // ends.
                        ci->target = ins.a;
                        ci->vargsBase = vb;
                        top = needed;
                        regs = stack.data() + nbase;
                        ip = ci->ip;
                        FAST_NEXT();
                    }
                    if (!startClosure(c, nbase, nargs, ins.a, false, false)) THROW();
                    RELOAD();
                    ip = ci->ip;
                    FAST_NEXT();
                }
                if (fn._type == OT_NATIVECLOSURE) {
                    Value ret;
                    bool suspended;
                    // The callee is called through a copy, because fn refers to a stack slot that
                    // the native call may overwrite or move.
                    Value hold = fn;
                    if (!callNative(hold.as<SQNativeClosure>(), nbase, nargs, ret, suspended)) THROW();
                    RELOAD();
                    if (suspended) {
                        // Suspending is allowed only when no execute() lies below this one and the
                        // current frame is a script frame; otherwise the suspension would have to
                        // cross native C++ frames.
                        if (executeDepth > 1 || !ci->closure) {
                            raiseError("cannot suspend through native calls");
                            THROW();
                        }
                        // Records the register that receives the value passed back on resume, and
                        // the frame that ends the resumed run.
                        suspendTarget = ins.a;
                        suspendedRootFrame = entryFrame;
                        vmstate = SQ_VMSTATE_SUSPENDED;
                        result = std::move(ret);
                        --executeDepth;
                        return SQExecResult::Suspended;
                    }
                    R(ins.a) = std::move(ret);
                    if (ins.op == OP_TAILCALL) {
                        // fall through to the RETURN that follows
                    }
                    NEXT();
                }
                if (fn._type == OT_CLASS) {
                    Value inst, ctor;
                    // The new instance goes into the 'this' slot, so the constructor runs on it.
                    if (!createInstance(fn.as<SQClass>(), inst, ctor)) THROW();
                    R(ins.a + 1) = inst;
                    if (ctor._type == OT_CLOSURE && !ctor.as<SQClosure>()->proto->generator) {
                        SQClosure* c = ctor.as<SQClosure>();
                        R(ins.a) = ctor;
                        if (!startClosure(c, nbase, nargs, ins.a, false, false)) THROW();
                        // With returnThis set, RETURN yields R(0), the instance, instead of the
                        // constructor's own return value, and the frame is never replaced by a
                        // tail call.
                        callstack.back().returnThis = true;
                        RELOAD();
                        ip = ci->ip;
                        NEXT();
                    }
                    if (ctor._type == OT_NATIVECLOSURE) {
                        Value ret;
                        bool suspended;
                        R(ins.a) = ctor;
                        if (!callNative(ctor.as<SQNativeClosure>(), nbase, nargs, ret, suspended)) THROW();
                        RELOAD();
                    }
                    // Covers the native-constructor and no-constructor cases: the native's return
                    // value is discarded and the caller always gets the instance.
                    R(ins.a) = std::move(inst);
                    NEXT();
                }
                {
                    // generators, _call metamethods and everything else go through call()
                    Value ret;
                    SQInteger savedTop = top;
                    // Raises top to the frame's top so call() builds the callee above every live
                    // register, and restores it afterwards.
                    top = ci->top;
                    bool ok = call(ci->base + ins.a, nargs, ret, false);
                    top = savedTop;
                    // RELOAD comes before the failure check because call() may have moved the
                    // stack even when it fails.
                    RELOAD();
                    if (!ok) THROW();
                    R(ins.a) = std::move(ret);
                    NEXT();
                }
            }
            CASE(PREPCALLK):
            CASE(PREPCALL): {
                // Fills R(a) with the function and R(a+1) with 'this'. Receiver and key are copied
                // first because those writes may overwrite R(b) or R(c).
                Value obj = R(ins.b);
                const Value& key = ins.op == OP_PREPCALLK ? ci->closure->proto->literals[(size_t)ins.arg] : R(ins.c);
                Value k = key;
                // a method fetched from a class runs on the caller's 'this' (Base.method() inside a method)
                if (obj._type == OT_CLASS && obj.as<SQClass>()->members->find(k)) R(ins.a + 1) = R(0);
                else R(ins.a + 1) = obj;
                // Instance lookups here read only string keys; other keys and misses use the slow
                // path.
                if (obj._type == OT_INSTANCE && k._type == OT_STRING) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(k.as<SQString>());
                    if (idx) {
                        SQInteger enc = idx->i();
                        if (enc & 1) R(ins.a) = sq_deref(in->cls->methods[(size_t)(enc >> 1)].val);
                        else R(ins.a) = sq_deref(in->values[(size_t)(enc >> 1)]);
                        NEXT();
                    }
                } else if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->find(k);
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        NEXT();
                    }
                }
                SAVE();
                Value dest;
                if (!getOrRaise(this, obj, k, dest, false)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(PREPCALLENV): {
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                const Value& self = R(0);
                // A name called without an object runs with the current frame's 'this' as its
                // receiver.
                R(ins.a + 1) = self;
                if (self._type == OT_TABLE) {
                    Value* v = self.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        FAST_NEXT();
                    }
                }
                SAVE();
                Value k = key, dest;
                if (!getOrRaise(this, self, k, dest, true)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(RETURN):
                if (__builtin_expect(ci->hooked, 0)) goto return_hook;
            return_after_hook: {
                Value ret;
                // Register 255 means the function returns no value, and the result stays null.
                if (ci->returnThis) ret = R(0);
                else if (ins.a != 255) ret = R(ins.a);
                bool root = ci->root;
                int target = ci->target;
                // A generator body that finishes marks the generator dead and drops its saved
                // registers and traps, so it cannot be resumed again.
                if (ci->generator) {
                    ci->generator->state = SQGeneratorState::Dead;
                    ci->generator->stack.clear();
                    ci->generator->traps.clear();
                }
                popFrame();
                // A root frame ends this execute() and hands its value back through 'result'.
                // Otherwise execution continues in the caller at its saved ip.
                if (root) {
                    result = std::move(ret);
                    outcome = SQExecResult::Returned;
                    goto done;
                }
                RELOAD();
                ip = ci->ip;
                // A negative target means the caller does not keep the result.
                if (target >= 0) R(target) = std::move(ret);
                NEXT();
            }
            // arg is passed as the initial size for the table.
            CASE(NEWTABLE): R(ins.a) = Value(new SQTable(ss, ins.arg)); FAST_NEXT();
            CASE(NEWARRAY): {
                SQArray* a = new SQArray(ss, 0);
                // arg is only a capacity hint; the array starts empty and APPEND fills it.
                a->values.reserve((size_t)ins.arg);
                R(ins.a) = Value(a);
                FAST_NEXT();
            }
            // No type check is made here: register a is expected to hold the array made by a
            // preceding NEWARRAY.
            CASE(APPEND): R(ins.a).as<SQArray>()->values.push_back(R(ins.b)); FAST_NEXT();
            CASE(NEWCLASS): {
                SQClass* base = nullptr;
                // Register 255 in b means no base class, and 255 in c means no attributes.
                if (ins.b != 255) {
                    const Value& b = R(ins.b);
                    if (b._type != OT_CLASS) {
                        SAVE();
                        raiseError("trying to inherit from a %s", sq_typename(b._type));
                        THROW();
                    }
                    base = b.as<SQClass>();
                }
                Value attrs = ins.c != 255 ? R(ins.c) : Value();
                Value cls(new SQClass(ss, base));
                cls.as<SQClass>()->attributes = attrs;
                // A base class with an _inherited metamethod is told about each new subclass: the
                // new class is 'this' and the attributes are the only argument. If it raises, the
                // class is never stored.
                if (base && !base->metamethods[MT_INHERITED].isNull()) {
                    SAVE();
                    Value ignored;
                    Value mm = base->metamethods[MT_INHERITED];
                    if (!callMetaMethod(mm, cls, &attrs, 1, ignored)) THROW();
                    RELOAD();
                }
                R(ins.a) = std::move(cls);
                NEXT();
            }
            CASE(CLOSURE): {
                SQFunctionProto* p = ci->closure->proto->functions[(size_t)ins.arg].as<SQFunctionProto>();
                SQClosure* c = new SQClosure(ss, p);
                Value cv(c);
                int r = ins.b;
                // Reads consecutive registers from b: first one value per default parameter, then
                // one per captured outer name, copying their current values into the closure.
                for (int i = 0; i < p->ndefaults; ++i) c->defaults.push_back(R(r++));
                for (size_t i = 0; i < p->outerNames.size(); ++i) c->outers.push_back(R(r++));
                R(ins.a) = std::move(cv);
                NEXT();
            }
            CASE(YIELD): {
                // Only generator frames carry ci->generator; anything else reaching YIELD is
                // treated as an internal error.
                SQGenerator* g = ci->generator;
                if (!g) {
                    SAVE();
                    raiseError("internal vm error, yielding dead generator");
                    THROW();
                }
                Value ret = ins.a != 255 ? R(ins.a) : Value();
                SQFunctionProto* p = ci->closure->proto;
                g->stack.resize((size_t)p->stacksize);
                // Moves the frame's registers into the generator, so the frame must be popped
                // right after without reading them.
                for (int i = 0; i < p->stacksize; ++i) g->stack[(size_t)i] = std::move(regs[i]);
                g->vargs.assign(vargs.begin() + ci->vargsBase, vargs.end());
                size_t fi = callstack.size() - 1;
                g->traps.clear();
                for (auto& t : traps)
                    if (t.frame == fi) g->traps.push_back({0, 0, t.handler, t.target});
                g->ip = ip;
                g->state = SQGeneratorState::Suspended;
                // Ends this execute() with Yielded, returning to whoever resumed the generator.
                popFrame();
                result = std::move(ret);
                outcome = SQExecResult::Yielded;
                goto done;
            }
            CASE(RESUME): {
                const Value& gv = R(ins.b);
                if (gv._type != OT_GENERATOR) {
                    SAVE();
                    raiseError("trying to resume a '%s',only genenerator can be resumed", sq_typename(gv._type));
                    THROW();
                }
                SAVE();
                Value g = gv, ret;
                bool yielded;
                SQInteger savedTop = top;
                top = ci->top;
                // The generator runs in a nested execute() through resumeGenerator, with top
                // raised so its frame lies above the live registers.
                bool ok = resumeGenerator(g.as<SQGenerator>(), ret, yielded);
                top = savedTop;
                RELOAD();
                if (!ok) THROW();
                R(ins.a) = std::move(ret);
                NEXT();
            }
            CASE(FOREACH): {
                SAVE();
                bool done;
                Value container = R(ins.a);
                // The three iterator registers are copied out, passed to foreachNext, and written
                // back, so they remain valid if the stack moves.
                Value iter[3] = {R(ins.b), R(ins.b + 1), R(ins.b + 2)};
                SQInteger savedTop = top;
                top = ci->top;
                bool ok = foreachNext(container, iter, done);
                top = savedTop;
                RELOAD();
                if (!ok) THROW();
                for (int i = 0; i < 3; ++i) R(ins.b + i) = std::move(iter[i]);
                // When iteration is finished, arg jumps past the loop body.
                if (done) ip += ins.arg;
                NEXT();
            }
            CASE(PUSHTRAP):
                traps.push_back({callstack.size() - 1, ci->base, ip + ins.arg, ins.a});
                FAST_NEXT();
            CASE(POPTRAP):
                for (int i = 0; i < ins.arg && !traps.empty(); ++i) traps.pop_back();
                FAST_NEXT();
            CASE(THROW):
                SAVE();
                // Any value can be thrown; it becomes lasterror and is handed to the trap handler
                // unchanged.
                lasterror = R(ins.a);
                THROW();
            CASE(CLONE): {
                SAVE();
                Value x = R(ins.b), dest;
                if (!clone(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                NEXT();
            }
            CASE(DELEGATE): {
                const Value& parent = R(ins.b);
                const Value& obj = R(ins.c);
                if (obj._type != OT_TABLE) {
                    SAVE();
                    raiseError("delegating a '%s'", sq_typename(obj._type));
                    THROW();
                }
                if (parent._type == OT_NULL) {
                    obj.as<SQTable>()->setDelegate(nullptr);
                } else if (parent._type == OT_TABLE) {
                    // Walks the proposed parent's delegate chain and refuses if it reaches obj, so
                    // lookups cannot loop. For example, if b delegates to a, making b a's delegate
                    // is rejected.
                    for (SQTable* d = parent.as<SQTable>(); d; d = d->delegate) {
                        if (d == obj.as<SQTable>()) {
                            SAVE();
                            raiseError("delagate cycle");
                            THROW();
                        }
                    }
                    obj.as<SQTable>()->setDelegate(parent.as<SQTable>());
                } else {
                    SAVE();
                    raiseError("using '%s' as delegate", sq_typename(parent._type));
                    THROW();
                }
                // Both DELEGATE and GETPARENT read only tables and classes. DELEGATE puts the
                // table itself in R(a), so it can be used as an expression.
                R(ins.a) = Value(obj);
                FAST_NEXT();
            }
            CASE(GETPARENT): {
                const Value& o = R(ins.b);
                if (o._type == OT_TABLE) {
                    SQTable* d = o.as<SQTable>()->delegate;
                    R(ins.a) = d ? Value(d) : Value();
                } else if (o._type == OT_CLASS) {
                    SQClass* b = o.as<SQClass>()->base;
                    R(ins.a) = b ? Value(b) : Value();
                } else {
                    SAVE();
                    raiseError("the %s type doesn't have a parent slot", sq_typename(o._type));
                    THROW();
                }
                FAST_NEXT();
            }
            CASE(VARGC): R(ins.a).setInteger((SQInteger)ci->nvargs); FAST_NEXT();
            CASE(GETVARGV): {
                const Value& idx = R(ins.b);
                if (!idx.isNumeric()) {
                    SAVE();
                    raiseError("indexing 'vargv' with %s", sq_typename(idx._type));
                    THROW();
                }
                SQInteger i = idx.toInteger();
                // Indexes this frame's slice of the shared vargs vector, which starts at vargsBase
                // and holds nvargs values.
                if (i < 0 || i >= (SQInteger)ci->nvargs) {
                    SAVE();
                    raiseError("vargv index out of range");
                    THROW();
                }
                R(ins.a) = vargs[ci->vargsBase + (size_t)i];
                FAST_NEXT();
            }
            CASE(LINE):
                if (__builtin_expect(ss->debugHookOn, 0)) {
                    SAVE();
                    callDebugHook('l', ci->closure->proto, ins.arg);
                    RELOAD();
                }
                FAST_NEXT();
            // Reached only in switch-dispatch builds, for an opcode with no handler.
            default:
                SAVE();
                raiseError("internal VM error");
                THROW();
        }

    return_hook:
        // kept out of the RETURN handler so the unhooked path stays as compact as before
        SAVE();
        // ip has already advanced, so ip - 1 is the RETURN being executed, and its line is
        // reported.
        callDebugHook('r', ci->closure->proto, ci->closure->proto->lineAt(ip - 1));
        RELOAD();
        goto return_after_hook;

    exception: {
        // Find a trap inside this execute() call; otherwise unwind every frame it owns.
        Value err = lasterror;
        // Only traps pushed by frames this execute() owns count. A trap of an outer execute() is
        // left for that call to find once this one returns Failed.
        bool haveTrap = !traps.empty() && traps.back().frame >= entryFrame;
        if (raiseerror && (ss->notifyallexceptions || !haveTrap)) {
            // The error handler may overwrite lasterror, so the original error is put back
            // afterwards.
            callErrorHandler(err);
            lasterror = err;
        }
        if (haveTrap) {
            SQTrap t = traps.back();
            traps.pop_back();
            // Pops every frame above the trap's frame and marks any generator being popped as
            // dead, because its state cannot be resumed after an error passes through it.
            while (callstack.size() - 1 > t.frame) {
                SQCallInfo& c = callstack.back();
                if (c.generator) c.generator->state = SQGeneratorState::Dead;
                popFrame();
            }
            RELOAD();
            // Resets top to the handler frame's top, in case a nested call left it raised.
            top = ci->top;
            ip = t.handler;
            R(t.target) = err;
            NEXT();
        }
        // With no trap, every frame from entryFrame up is removed, so the callstack is back to the
        // depth it had before the root frame was pushed.
        while (callstack.size() > entryFrame) {
            SQCallInfo& c = callstack.back();
            if (c.generator) c.generator->state = SQGeneratorState::Dead;
            popFrame();
        }
        lasterror = err;
        outcome = SQExecResult::Failed;
        goto done;
    }
    }
done:
    --executeDepth;
    // The VM goes back to idle only when no frame of any execute() remains. A nested run leaves
    // the outer state alone.
    if (callstack.empty()) vmstate = SQ_VMSTATE_IDLE;
    return outcome;
}
