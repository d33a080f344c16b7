// sqexec.cpp - the instruction loop. Script-to-script calls push a frame and continue in the same
// loop; natives, metamethods and generator bodies re-enter it through call()/resumeGenerator().
#include <cmath>
#include <cstring>

#include "sqvm.h"

namespace {

inline bool arithInt(int op, SQInteger a, SQInteger b, SQInteger& r) {
    switch (op) {
        case OP_ADD: r = (SQInteger)((uint64_t)a + (uint64_t)b); return true;
        case OP_SUB: r = (SQInteger)((uint64_t)a - (uint64_t)b); return true;
        case OP_MUL: r = (SQInteger)((uint64_t)a * (uint64_t)b); return true;
        default: return false;
    }
}

}  // namespace

#define R(x) (regs[(x)])
#define RELOAD()                        \
    do {                                \
        ci = &callstack.back();         \
        regs = stack.data() + ci->base; \
    } while (0)
#define THROW() goto exception
#define SAVE() (ci->ip = ip)

SQExecResult SQVM::execute(size_t entryFrame, bool raiseerror, Value& result, bool throwFirst) {
    ++executeDepth;
    if (vmstate == SQ_VMSTATE_IDLE) vmstate = SQ_VMSTATE_RUNNING;
    SQCallInfo* ci = &callstack.back();
    Value* regs = stack.data() + ci->base;
    const SQInstruction* ip = ci->ip;
    SQExecResult outcome = SQExecResult::Returned;
    SQInstruction ins;
    if (throwFirst) THROW();

    for (;;) {
        ins = *ip++;
        switch (ins.op) {
            case OP_LOAD: R(ins.a) = ci->closure->proto->literals[(size_t)ins.arg]; continue;
            case OP_LOADINT: R(ins.a).setInteger(ins.arg); continue;
            case OP_LOADFLOAT: {
                SQFloat f;
                memcpy(&f, &ins.arg, sizeof f);
                R(ins.a).setFloat(f);
                continue;
            }
            case OP_LOADBOOL: R(ins.a).setBool(ins.arg != 0); continue;
            case OP_LOADNULLS:
                for (int i = 0; i < ins.arg; ++i) R(ins.a + i).setNull();
                continue;
            case OP_LOADROOT: R(ins.a) = roottable; continue;
            case OP_MOVE: R(ins.a) = R(ins.b); continue;
            case OP_GETK: {
                const Value& obj = R(ins.b);
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        continue;
                    }
                } else if (obj._type == OT_INSTANCE) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(key.as<SQString>());
                    if (idx) {
                        SQInteger enc = idx->i();
                        if (enc & 1) R(ins.a) = sq_deref(in->cls->methods[(size_t)(enc >> 1)].val);
                        else R(ins.a) = sq_deref(in->values[(size_t)(enc >> 1)]);
                        continue;
                    }
                }
                SAVE();
                Value o = obj, k = key, dest;
                if (!get(o, k, dest, false, false)) {
                    raiseIdxError(k);
                    THROW();
                }
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_GET: {
                const Value& obj = R(ins.b);
                const Value& key = R(ins.c);
                if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                    auto& vals = obj.as<SQArray>()->values;
                    uint64_t i = (uint64_t)key.i();
                    if (i < vals.size()) {
                        R(ins.a) = sq_deref(vals[(size_t)i]);
                        continue;
                    }
                } else if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->find(key);
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        continue;
                    }
                }
                SAVE();
                Value o = obj, k = key, dest;
                if (!get(o, k, dest, false, false)) {
                    raiseIdxError(k);
                    THROW();
                }
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_GETENV: {
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                const Value& self = R(0);
                if (self._type == OT_TABLE) {
                    Value* v = self.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        continue;
                    }
                }
                SAVE();
                Value o = self, k = key, dest;
                if (!get(o, k, dest, false, true)) {
                    raiseIdxError(k);
                    THROW();
                }
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_SETK: {
                const Value& obj = R(ins.a);
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        *v = R(ins.c);
                        continue;
                    }
                } else if (obj._type == OT_INSTANCE) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(key.as<SQString>());
                    if (idx && !(idx->i() & 1)) {
                        in->values[(size_t)(idx->i() >> 1)] = R(ins.c);
                        continue;
                    }
                }
                SAVE();
                Value o = obj, k = key, v = R(ins.c);
                if (!set(o, k, v, false)) THROW();
                RELOAD();
                continue;
            }
            case OP_SET: {
                const Value& obj = R(ins.a);
                const Value& key = R(ins.b);
                if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
                    auto& vals = obj.as<SQArray>()->values;
                    uint64_t i = (uint64_t)key.i();
                    if (i < vals.size()) {
                        vals[(size_t)i] = R(ins.c);
                        continue;
                    }
                }
                SAVE();
                Value o = obj, k = key, v = R(ins.c);
                if (!set(o, k, v, false)) THROW();
                RELOAD();
                continue;
            }
            case OP_SETENV: {
                SAVE();
                Value o = R(0), k = ci->closure->proto->literals[(size_t)ins.arg], v = R(ins.c);
                if (!set(o, k, v, true)) THROW();
                RELOAD();
                continue;
            }
            case OP_NEWSLOT:
            case OP_NEWSLOTA: {
                SAVE();
                Value o = R(ins.a), k = R(ins.b), v = R(ins.c);
                bool isStatic = ins.op == OP_NEWSLOTA && (ins.arg & 0x100);
                int attrReg = ins.op == OP_NEWSLOTA ? (ins.arg & 0xff) : 255;
                if (o._type == OT_CLASS) {
                    SQClass* cls = o.as<SQClass>();
                    if (!cls->metamethods[MT_NEWMEMBER].isNull() && ins.op == OP_NEWSLOTA) {
                        Value args[4] = {k, v, attrReg != 255 ? R(attrReg) : Value(), Value::boolean(isStatic)};
                        Value ignored;
                        if (!callMetaMethod(cls->metamethods[MT_NEWMEMBER], o, args, 4, ignored)) THROW();
                        RELOAD();
                        continue;
                    }
                }
                if (!newSlot(o, k, v, isStatic)) THROW();
                RELOAD();
                if (attrReg != 255 && o._type == OT_CLASS) {
                    SQClass* cls = o.as<SQClass>();
                    Value* idx = cls->members->find(k);
                    if (idx) {
                        SQInteger enc = idx->i();
                        if (enc & 1) cls->methods[(size_t)(enc >> 1)].attrs = R(attrReg);
                        else cls->defaultvalues[(size_t)(enc >> 1)].attrs = R(attrReg);
                    }
                }
                continue;
            }
            case OP_DELETE: {
                SAVE();
                Value o = R(ins.b), k = R(ins.c), res;
                if (!deleteSlot(o, k, res)) THROW();
                RELOAD();
                R(ins.a) = std::move(res);
                continue;
            }
            case OP_ADD:
            case OP_SUB:
            case OP_MUL: {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                int mask = a._type | b._type;
                if (mask == OT_INTEGER) {
                    SQInteger r;
                    arithInt(ins.op, a.i(), b.i(), r);
                    R(ins.a).setInteger(r);
                    continue;
                }
                if ((mask & ~(OT_INTEGER | OT_FLOAT)) == 0) {
                    SQFloat x = a.toFloat(), y = b.toFloat();
                    R(ins.a).setFloat(ins.op == OP_ADD ? x + y : ins.op == OP_SUB ? x - y : x * y);
                    continue;
                }
                SAVE();
                Value x = a, y = b, dest;
                if (!arith(ins.op, dest, x, y)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_DIV:
            case OP_MOD: {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                int mask = a._type | b._type;
                if (mask == OT_INTEGER) {
                    SQInteger y = b.i();
                    if (y == 0) {
                        SAVE();
                        raiseError(ins.op == OP_DIV ? "division by zero" : "modulo by zero");
                        THROW();
                    }
                    SQInteger x = a.i();
                    if (y == -1) R(ins.a).setInteger(ins.op == OP_DIV ? (SQInteger)(0ULL - (uint64_t)x) : 0);
                    else R(ins.a).setInteger(ins.op == OP_DIV ? x / y : x % y);
                    continue;
                }
                if ((mask & ~(OT_INTEGER | OT_FLOAT)) == 0) {
                    SQFloat x = a.toFloat(), y = b.toFloat();
                    R(ins.a).setFloat(ins.op == OP_DIV ? x / y : std::fmod(x, y));
                    continue;
                }
                SAVE();
                Value x = a, y = b, dest;
                if (!arith(ins.op, dest, x, y)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_ADDI: {
                const Value& a = R(ins.b);
                if (a._type == OT_INTEGER) {
                    R(ins.a).setInteger((SQInteger)((uint64_t)a.i() + (uint64_t)(SQInteger)ins.arg));
                    continue;
                }
                if (a._type == OT_FLOAT) {
                    R(ins.a).setFloat(a.f() + (SQFloat)ins.arg);
                    continue;
                }
                SAVE();
                Value x = a, dest;
                // c marks a subtraction compiled with a negated immediate
                bool sub = ins.c == 1;
                if (!arith(sub ? OP_SUB : OP_ADD, dest, x, Value::integer(sub ? -(SQInteger)ins.arg : ins.arg))) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_BAND:
            case OP_BOR:
            case OP_BXOR:
            case OP_SHL:
            case OP_SHR:
            case OP_USHR: {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                if ((a._type | b._type) == OT_INTEGER) {
                    SQInteger x = a.i(), y = b.i(), r;
                    switch (ins.op) {
                        case OP_BAND: r = x & y; break;
                        case OP_BOR: r = x | y; break;
                        case OP_BXOR: r = x ^ y; break;
                        case OP_SHL: r = (SQInteger)((uint64_t)x << (y & 63)); break;
                        case OP_SHR: r = x >> (y & 63); break;
                        default: r = (SQInteger)((uint64_t)x >> (y & 63)); break;
                    }
                    R(ins.a).setInteger(r);
                    continue;
                }
                SAVE();
                raiseError("bitwise op between '%s' and '%s'", sq_typename(a._type), sq_typename(b._type));
                THROW();
            }
            case OP_EQ:
            case OP_NE: {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                bool eq = a._type == b._type ? a._unVal.nInteger == b._unVal.nInteger || isEqual(a, b) : isEqual(a, b);
                R(ins.a).setBool(ins.op == OP_EQ ? eq : !eq);
                continue;
            }
            case OP_LT:
            case OP_LE:
            case OP_GT:
            case OP_GE: {
                const Value& a = R(ins.b);
                const Value& b = R(ins.c);
                bool res;
                if ((a._type | b._type) == OT_INTEGER) {
                    SQInteger x = a.i(), y = b.i();
                    res = ins.op == OP_LT ? x < y : ins.op == OP_LE ? x <= y : ins.op == OP_GT ? x > y : x >= y;
                } else {
                    SAVE();
                    Value x = a, y = b;
                    if (!cmpOp(ins.op - OP_EQ, x, y, res)) THROW();
                    RELOAD();
                }
                R(ins.a).setBool(res);
                continue;
            }
            case OP_JCMP: {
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
                continue;
            }
            case OP_NOT: R(ins.a).setBool(sq_isfalse(R(ins.b))); continue;
            case OP_NEG: {
                const Value& a = R(ins.b);
                if (a._type == OT_INTEGER) {
                    R(ins.a).setInteger((SQInteger)(0ULL - (uint64_t)a.i()));
                    continue;
                }
                if (a._type == OT_FLOAT) {
                    R(ins.a).setFloat(-a.f());
                    continue;
                }
                SAVE();
                Value x = a, dest;
                if (!negate(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_BNOT: {
                const Value& a = R(ins.b);
                if (a._type != OT_INTEGER) {
                    SAVE();
                    raiseError("attempt to perform a bitwise op on a %s", sq_typename(a._type));
                    THROW();
                }
                R(ins.a).setInteger(~a.i());
                continue;
            }
            case OP_TYPEOF: {
                SAVE();
                Value x = R(ins.b), dest;
                if (!typeOf(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_INSTANCEOF: {
                const Value& a = R(ins.b);
                const Value& c = R(ins.c);
                if (c._type != OT_CLASS) {
                    SAVE();
                    raiseError("cannot apply instanceof between a %s and a %s", sq_typename(a._type),
                               sq_typename(c._type));
                    THROW();
                }
                R(ins.a).setBool(a._type == OT_INSTANCE && a.as<SQInstance>()->instanceOf(c.as<SQClass>()));
                continue;
            }
            case OP_IN: {
                SAVE();
                Value k = R(ins.b), o = R(ins.c);
                bool r = exists(o, k);
                RELOAD();
                R(ins.a).setBool(r);
                continue;
            }
            case OP_JMP:
                if (ins.arg < 0 && ss->stepBudget >= 0 && --ss->stepBudget < 0) {
                    SAVE();
                    raiseError("step budget exhausted");
                    THROW();
                }
                ip += ins.arg;
                continue;
            case OP_JZ:
                if (sq_isfalse(R(ins.a))) ip += ins.arg;
                continue;
            case OP_JNZ:
                if (!sq_isfalse(R(ins.a))) ip += ins.arg;
                continue;
            case OP_CALL:
            case OP_TAILCALL: {
                Value& fn = R(ins.a);
                SQInteger nargs = ins.arg;
                SQInteger nbase = ci->base + ins.a + 1;
                SAVE();
                if (fn._type == OT_CLOSURE && !fn.as<SQClosure>()->proto->generator) {
                    SQClosure* c = fn.as<SQClosure>();
                    if (!c->env.isNull()) R(ins.a + 1) = Value(sq_deref(c->env));
                    if (ins.op == OP_TAILCALL && !ci->root && !ci->generator && !ci->returnThis) {
                        // reuse the frame: move function and arguments down to this frame's base
                        SQInteger base = ci->base;
                        int target = ci->target;
                        stack[(size_t)(base - 1)] = fn;
                        for (SQInteger i = 0; i < nargs; ++i) stack[(size_t)(base + i)] = std::move(stack[(size_t)(nbase + i)]);
                        SQInteger end = ci->top;
                        for (SQInteger i = base + nargs; i < end; ++i) stack[(size_t)i].setNull();
                        if (ci->nvargs) vargs.resize(ci->vargsBase);
                        while (!traps.empty() && traps.back().frame >= callstack.size() - 1) traps.pop_back();
                        callstack.pop_back();
                        if (!startClosure(c, base, nargs, target, false, true)) {
                            callstack.emplace_back();  // keep a frame for the unwinder
                            callstack.back().base = base;
                            callstack.back().top = base + nargs;
                            callstack.back().closure = c;
                            callstack.back().ip = c->proto->code.data();
                            THROW();
                        }
                        RELOAD();
                        ip = ci->ip;
                        continue;
                    }
                    if (!startClosure(c, nbase, nargs, ins.a, false, false)) THROW();
                    RELOAD();
                    ip = ci->ip;
                    continue;
                }
                if (fn._type == OT_NATIVECLOSURE) {
                    Value ret;
                    bool suspended;
                    Value hold = fn;
                    if (!callNative(hold.as<SQNativeClosure>(), nbase, nargs, ret, suspended)) THROW();
                    RELOAD();
                    if (suspended) {
                        if (executeDepth > 1 || !ci->closure) {
                            raiseError("cannot suspend through native calls");
                            THROW();
                        }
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
                    continue;
                }
                if (fn._type == OT_CLASS) {
                    Value inst, ctor;
                    if (!createInstance(fn.as<SQClass>(), inst, ctor)) THROW();
                    R(ins.a + 1) = inst;
                    if (ctor._type == OT_CLOSURE && !ctor.as<SQClosure>()->proto->generator) {
                        SQClosure* c = ctor.as<SQClosure>();
                        R(ins.a) = ctor;
                        if (!startClosure(c, nbase, nargs, ins.a, false, false)) THROW();
                        callstack.back().returnThis = true;
                        RELOAD();
                        ip = ci->ip;
                        continue;
                    }
                    if (ctor._type == OT_NATIVECLOSURE) {
                        Value ret;
                        bool suspended;
                        R(ins.a) = ctor;
                        if (!callNative(ctor.as<SQNativeClosure>(), nbase, nargs, ret, suspended)) THROW();
                        RELOAD();
                    }
                    R(ins.a) = std::move(inst);
                    continue;
                }
                {
                    // generators, _call metamethods and everything else go through call()
                    Value ret;
                    SQInteger savedTop = top;
                    top = ci->top;
                    bool ok = call(ci->base + ins.a, nargs, ret, false);
                    top = savedTop;
                    RELOAD();
                    if (!ok) THROW();
                    R(ins.a) = std::move(ret);
                    continue;
                }
            }
            case OP_PREPCALLK:
            case OP_PREPCALL: {
                Value obj = R(ins.b);
                const Value& key = ins.op == OP_PREPCALLK ? ci->closure->proto->literals[(size_t)ins.arg] : R(ins.c);
                Value k = key;
                // a method fetched from a class runs on the caller's 'this' (Base.method() inside a method)
                if (obj._type == OT_CLASS && obj.as<SQClass>()->members->find(k)) R(ins.a + 1) = R(0);
                else R(ins.a + 1) = obj;
                if (obj._type == OT_INSTANCE && k._type == OT_STRING) {
                    SQInstance* in = obj.as<SQInstance>();
                    Value* idx = in->cls->members->findString(k.as<SQString>());
                    if (idx) {
                        SQInteger enc = idx->i();
                        if (enc & 1) R(ins.a) = sq_deref(in->cls->methods[(size_t)(enc >> 1)].val);
                        else R(ins.a) = sq_deref(in->values[(size_t)(enc >> 1)]);
                        continue;
                    }
                } else if (obj._type == OT_TABLE) {
                    Value* v = obj.as<SQTable>()->find(k);
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        continue;
                    }
                }
                SAVE();
                Value dest;
                if (!get(obj, k, dest, false, false)) {
                    raiseIdxError(k);
                    THROW();
                }
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_PREPCALLENV: {
                const Value& key = ci->closure->proto->literals[(size_t)ins.arg];
                Value self = R(0);
                R(ins.a + 1) = self;
                if (self._type == OT_TABLE) {
                    Value* v = self.as<SQTable>()->findString(key.as<SQString>());
                    if (v) {
                        R(ins.a) = sq_deref(*v);
                        continue;
                    }
                }
                SAVE();
                Value k = key, dest;
                if (!get(self, k, dest, false, true)) {
                    raiseIdxError(k);
                    THROW();
                }
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_RETURN: {
                Value ret;
                if (ci->returnThis) ret = R(0);
                else if (ins.a != 255) ret = R(ins.a);
                bool root = ci->root;
                int target = ci->target;
                if (ci->generator) {
                    ci->generator->state = SQGeneratorState::Dead;
                    ci->generator->stack.clear();
                    ci->generator->traps.clear();
                }
                popFrame();
                if (root) {
                    result = std::move(ret);
                    outcome = SQExecResult::Returned;
                    goto done;
                }
                RELOAD();
                ip = ci->ip;
                if (target >= 0) R(target) = std::move(ret);
                continue;
            }
            case OP_NEWTABLE: R(ins.a) = Value(new SQTable(ss, ins.arg)); continue;
            case OP_NEWARRAY: {
                SQArray* a = new SQArray(ss, 0);
                a->values.reserve((size_t)ins.arg);
                R(ins.a) = Value(a);
                continue;
            }
            case OP_APPEND: R(ins.a).as<SQArray>()->values.push_back(R(ins.b)); continue;
            case OP_NEWCLASS: {
                SQClass* base = nullptr;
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
                if (base && !base->metamethods[MT_INHERITED].isNull()) {
                    SAVE();
                    Value ignored;
                    Value mm = base->metamethods[MT_INHERITED];
                    if (!callMetaMethod(mm, cls, &attrs, 1, ignored)) THROW();
                    RELOAD();
                }
                R(ins.a) = std::move(cls);
                continue;
            }
            case OP_CLOSURE: {
                SQFunctionProto* p = ci->closure->proto->functions[(size_t)ins.arg].as<SQFunctionProto>();
                SQClosure* c = new SQClosure(ss, p);
                Value cv(c);
                int r = ins.b;
                for (int i = 0; i < p->ndefaults; ++i) c->defaults.push_back(R(r++));
                for (size_t i = 0; i < p->outerNames.size(); ++i) c->outers.push_back(R(r++));
                R(ins.a) = std::move(cv);
                continue;
            }
            case OP_YIELD: {
                SQGenerator* g = ci->generator;
                if (!g) {
                    SAVE();
                    raiseError("internal vm error, yielding dead generator");
                    THROW();
                }
                Value ret = ins.a != 255 ? R(ins.a) : Value();
                SQFunctionProto* p = ci->closure->proto;
                g->stack.resize((size_t)p->stacksize);
                for (int i = 0; i < p->stacksize; ++i) g->stack[(size_t)i] = std::move(regs[i]);
                g->vargs.assign(vargs.begin() + ci->vargsBase, vargs.end());
                size_t fi = callstack.size() - 1;
                g->traps.clear();
                for (auto& t : traps)
                    if (t.frame == fi) g->traps.push_back({0, 0, t.handler, t.target});
                g->ip = ip;
                g->state = SQGeneratorState::Suspended;
                popFrame();
                result = std::move(ret);
                outcome = SQExecResult::Yielded;
                goto done;
            }
            case OP_RESUME: {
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
                bool ok = resumeGenerator(g.as<SQGenerator>(), ret, yielded);
                top = savedTop;
                RELOAD();
                if (!ok) THROW();
                R(ins.a) = std::move(ret);
                continue;
            }
            case OP_FOREACH: {
                SAVE();
                bool done;
                Value container = R(ins.a);
                SQInteger savedTop = top;
                top = ci->top;
                bool ok = foreachNext(container, &R(ins.b), done);
                top = savedTop;
                RELOAD();
                if (!ok) THROW();
                if (done) ip += ins.arg;
                continue;
            }
            case OP_PUSHTRAP:
                traps.push_back({callstack.size() - 1, ci->base, ip + ins.arg, ins.a});
                continue;
            case OP_POPTRAP:
                for (int i = 0; i < ins.arg && !traps.empty(); ++i) traps.pop_back();
                continue;
            case OP_THROW:
                SAVE();
                lasterror = R(ins.a);
                THROW();
            case OP_CLONE: {
                SAVE();
                Value x = R(ins.b), dest;
                if (!clone(x, dest)) THROW();
                RELOAD();
                R(ins.a) = std::move(dest);
                continue;
            }
            case OP_DELEGATE: {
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
                R(ins.a) = Value(obj);
                continue;
            }
            case OP_GETPARENT: {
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
                continue;
            }
            case OP_VARGC: R(ins.a).setInteger((SQInteger)ci->nvargs); continue;
            case OP_GETVARGV: {
                const Value& idx = R(ins.b);
                if (!idx.isNumeric()) {
                    SAVE();
                    raiseError("indexing 'vargv' with %s", sq_typename(idx._type));
                    THROW();
                }
                SQInteger i = idx.toInteger();
                if (i < 0 || i >= (SQInteger)ci->nvargs) {
                    SAVE();
                    raiseError("vargv index out of range");
                    THROW();
                }
                R(ins.a) = vargs[ci->vargsBase + (size_t)i];
                continue;
            }
            default:
                SAVE();
                raiseError("internal VM error");
                THROW();
        }

    exception: {
        // Find a trap inside this execute() call; otherwise unwind every frame it owns.
        Value err = lasterror;
        bool haveTrap = !traps.empty() && traps.back().frame >= entryFrame;
        if (raiseerror && (ss->notifyallexceptions || !haveTrap)) {
            callErrorHandler(err);
            lasterror = err;
        }
        if (haveTrap) {
            SQTrap t = traps.back();
            traps.pop_back();
            while (callstack.size() - 1 > t.frame) {
                SQCallInfo& c = callstack.back();
                if (c.generator) c.generator->state = SQGeneratorState::Dead;
                popFrame();
            }
            RELOAD();
            top = ci->top;
            ip = t.handler;
            R(t.target) = err;
            continue;
        }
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
    if (callstack.empty()) vmstate = SQ_VMSTATE_IDLE;
    return outcome;
}
