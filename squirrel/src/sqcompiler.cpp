// sqcompiler.cpp - single-pass recursive-descent compiler emitting register bytecode.
//
// Expressions are tracked as descriptors (ExpDesc) so that locals, constants and pending field
// accesses cost no instruction until their value is needed; temporaries live in registers above the
// active locals and are released in stack order.
#include "sqcompiler.h"

#include <cstdarg>
#include <map>
#include <memory>

#include "sqlexer.h"

namespace {

// Register operand meaning "none": RETURN and YIELD with no value, NEWCLASS with no base or
// attribute table, and NEWSLOTA with no member attributes.
constexpr int kNoReg = 255;
// allocReg refuses register numbers from 250 up, so every register index fits the 8-bit a/b/c
// fields of an instruction and 255 stays free to serve as kNoReg.
constexpr int kMaxRegs = 250;
// Deeper nesting than this is refused so hostile input cannot exhaust the native stack.
constexpr int kMaxNesting = 1000;

// How a not-yet-materialised expression is held. VOID, NULL, BOOL, INT and FLOAT carry their value
// inline, K names a literal slot, LOCAL and TEMP name a register, FIELD and FIELDK are pending
// reads of object[key], ENV is a pending lookup by name, VARGV is a pending vararg read and CMP is
// a comparison not yet turned into a value.
enum ExpKind { E_VOID, E_NULL, E_BOOL, E_INT, E_FLOAT, E_K, E_LOCAL, E_TEMP, E_FIELD, E_FIELDK, E_ENV, E_VARGV, E_CMP };

struct ExpDesc {
    ExpKind k = E_VOID;
    int reg = 0;       // LOCAL/TEMP register; FIELD/FIELDK object; VARGV index; CMP left
    int key = 0;       // FIELD key register; FIELDK/ENV/K literal index; CMP right
    int cmp = 0;       // CMP kind
    // Integer value for E_INT, and 0 or 1 for E_BOOL.
    SQInteger ival = 0;
    SQFloat fval = 0;
    bool readonly = false;   // free variable
    bool fromConst = false;  // came from a constant or enum
    // Set only by postfix ++/-- on a local; statement() and forStatement() delete that MOVE when
    // the old value is unused, and exp2reg resets it to -1 once the value has been copied
    // elsewhere.
    int postfixPc = -1;      // MOVE saving the old value of a postfix ++/--
};

// Readonly marks outer values listed in a function header; hidden marks compiler-internal slots
// (@CONTAINER@, @SWITCH@), which resolveIdentifier skips and popLocalsTo leaves out of debug info;
// startOp is the pc at which the local's scope begins.
struct LocalVar {
    Value name;
    int reg;
    bool readonly;
    bool hidden;
    uint32_t startOp;
};

// Breaks and continues hold pcs of pending JMPs, patched when the loop closes; trapDepth is ntraps
// at loop entry, so a jump out of a try inside the loop pops the extra traps; isSwitch marks a
// switch, which takes break but hands continue to the enclosing loop.
struct LoopInfo {
    std::vector<int> breaks;
    std::vector<int> continues;
    int trapDepth;
    bool isSwitch;
};

// One per function being compiled, chained to the enclosing function through parent; protoHolder
// keeps the prototype referenced while it is built, and locals always occupy registers below
// nactive() with temporaries from freereg down to it.
struct FuncState {
    FuncState* parent = nullptr;
    Value protoHolder;
    SQFunctionProto* proto = nullptr;
    std::vector<LocalVar> locals;
    int freereg = 0;
    int ntraps = 0;
    std::vector<LoopInfo> loops;
    // Keyed by value type plus the raw union payload read as an integer, so two literals that
    // match in both share one slot of proto->literals.
    std::map<std::pair<int, SQInteger>, int> literalIndex;
    // Read by assignment(): the last instruction may be retargeted only while no jump lands at the
    // current pc, since the value arriving along that jump would then go to the wrong register.
    int maxJumpTarget = -1;  // furthest pc any patched jump lands on
    int lastLineMarker = -1; // line of the last LINE instruction (debug info only)
};

// Compiles one source text; fs_ points at the innermost function under construction and nesting_
// counts active NestingGuards.
class Compiler {
public:
    // A null source name is recorded as "unnamed", the same name sq_compilescript gives the error
    // handler.
    Compiler(SQVM* v, std::string source, const char* sourcename)
        : vm_(v), ss_(v->ss), lex_(std::move(source)), sourcename_(ss_->str(sourcename ? sourcename : "unnamed")) {}

    Value compile();
    int line() const { return lex_.line(); }
    int column() const { return lex_.column(); }

private:
    // ---- errors and tokens ----
    [[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void next() { lex_.lex(); }
    int tok() const { return lex_.token(); }
    void expect(int t);
    Value expectIdentifier();
    // A statement may end where the previous token was a newline, or before EOF, '}' or ';', none
    // of which is consumed here.
    bool isEndOfStatement() const {
        return lex_.prevToken() == '\n' || tok() == TK_EOF || tok() == '}' || tok() == ';';
    }
    void optionalSemicolon() {
        if (tok() == ';') {
            next();
            return;
        }
        if (!isEndOfStatement()) error("end of statement expected (; or lf)");
    }

    // ---- emission ----
    SQFunctionProto* proto() { return fs_->proto; }
    int pc() const { return (int)fs_->proto->code.size(); }
    // Operands are truncated to 8 bits, so callers must pass registers below 256; returns the new
    // instruction's index for later patching.
    int emit(int op, int a = 0, int b = 0, int c = 0, int32_t arg = 0) {
        fs_->proto->code.push_back({(uint8_t)op, (uint8_t)a, (uint8_t)b, (uint8_t)c, arg});
        return pc() - 1;
    }
    int emitJump(int op, int a = 0) { return emit(op, a, 0, 0, 0); }
    // Jump offsets are relative to the following instruction: at=10, target=15 stores 4, while
    // target=5 stores -6.
    void patch(int at, int target) {
        proto()->code[(size_t)at].arg = target - (at + 1);
        if (target > fs_->maxJumpTarget) fs_->maxJumpTarget = target;
    }
    // Instructions whose only effect is writing R[a] after reading their operands.
    static bool writesOnlyA(const SQInstruction& i) {
        switch (i.op) {
            case OP_LOAD: case OP_LOADINT: case OP_LOADFLOAT: case OP_LOADBOOL: case OP_LOADROOT: case OP_MOVE:
            case OP_GETK: case OP_GET: case OP_GETENV: case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV:
            case OP_MOD: case OP_ADDI: case OP_BAND: case OP_BOR: case OP_BXOR: case OP_SHL: case OP_SHR:
            case OP_USHR: case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE: case OP_NOT:
            case OP_NEG: case OP_BNOT: case OP_TYPEOF: case OP_INSTANCEOF: case OP_IN: case OP_CLONE:
            case OP_GETPARENT: case OP_VARGC: case OP_GETVARGV: case OP_CLOSURE: case OP_DELETE:
                return true;
            case OP_LOADNULLS: return i.arg == 1;
            default: return false;
        }
    }
    // Negative pcs are ignored, so -1 can stand for "no jump emitted" (for example the for loop
    // without a condition, or a switch before its first case).
    void patchHere(int at) {
        if (at >= 0) patch(at, pc());
    }
    // lineinfos maps starting pcs to source lines; an unchanged line adds nothing, and if no code
    // was emitted since the last entry, that entry's line is overwritten rather than adding a
    // second entry for the same pc.
    void setLine() {
        auto& li = proto()->lineinfos;
        int l = lex_.line();
        if (!li.empty() && li.back().line == l) return;
        if (!li.empty() && li.back().op == (uint32_t)pc()) {
            li.back().line = l;
            return;
        }
        li.push_back({l, (uint32_t)pc()});
    }
    // Lets the debug hook see each statement on a new line; without debug info code carries no markers.
    void markLine() {
        // A marker is emitted once per line per function and only when the shared state has
        // debuginfo set.
        int l = lex_.line();
        // a block is reported through the statements inside it
        if (!ss_->debuginfo || fs_->lastLineMarker == l || tok() == '{' || tok() == ';') return;
        fs_->lastLineMarker = l;
        emit(OP_LINE, 0, 0, 0, l);
    }
    int literal(const Value& v);
    int stringLiteral(const std::string& s) { return literal(Value(ss_->intern(s.data(), (SQInteger)s.size()))); }

    // ---- registers ----
    int allocReg() {
        int r = fs_->freereg++;
        if (r >= kMaxRegs) error("internal compiler error: too many locals");
        if (fs_->freereg > proto()->stacksize) proto()->stacksize = fs_->freereg;
        return r;
    }
    // Locals are declared in ascending registers, so the last local's register plus one is the
    // first temporary; every function declares 'this' at register 0.
    int nactive() const { return fs_->locals.empty() ? 0 : fs_->locals.back().reg + 1; }
    // Only the topmost register is released, and never one owned by a local; freeing out of order
    // does nothing and the register stays taken until resetTemps().
    void freeReg(int r) {
        if (r >= nactive() && r == fs_->freereg - 1) --fs_->freereg;
    }
    // Frees the higher register first so that two operands sitting at the top of the stack are
    // both released.
    void freeTwo(int r1, int r2) {
        if (r1 > r2) std::swap(r1, r2);
        freeReg(r2);
        freeReg(r1);
    }
    // Releases the registers an expression holds so the instruction that consumes it can reuse
    // them as its destination.
    void freeExp(ExpDesc& e) {
        switch (e.k) {
            case E_TEMP: freeReg(e.reg); break;
            case E_FIELD: freeTwo(e.reg, e.key); break;
            case E_FIELDK: freeReg(e.reg); break;
            case E_VARGV: freeReg(e.reg); break;
            case E_CMP: freeTwo(e.reg, e.key); break;
            default: break;
        }
    }
    static ExpDesc temp(int reg) {
        ExpDesc e;
        e.k = E_TEMP;
        e.reg = reg;
        return e;
    }
    // Any token other than the four listed maps to OP_MOD; callers reach this only for compound
    // assignment tokens, so that default covers TK_MODEQ.
    static int compoundOp(int tok) {
        switch (tok) {
            case TK_PLUSEQ: return OP_ADD;
            case TK_MINUSEQ: return OP_SUB;
            case TK_MULEQ: return OP_MUL;
            case TK_DIVEQ: return OP_DIV;
            default: return OP_MOD;
        }
    }
    void logicalJump(ExpDesc& e, int jumpOp, void (Compiler::*rhsParser)(ExpDesc&));
    void exp2reg(ExpDesc& e, int reg);
    void discharge(ExpDesc& e);
    int exp2nextreg(ExpDesc& e);
    int exp2anyreg(ExpDesc& e);
    int condJumpFalse(ExpDesc& e);
    int declareLocal(const Value& name, int reg, bool readonly = false, bool hidden = false);
    void popLocalsTo(size_t n);

    // ---- expressions ----
    void commaExpr(ExpDesc& e);
    void expression(ExpDesc& e);
    void logicalOr(ExpDesc& e);
    void logicalAnd(ExpDesc& e);
    void bitwiseOr(ExpDesc& e);
    void bitwiseXor(ExpDesc& e);
    void bitwiseAnd(ExpDesc& e);
    void compareExp(ExpDesc& e);
    void shiftExp(ExpDesc& e);
    void plusExp(ExpDesc& e);
    void multExp(ExpDesc& e);
    void unaryExp(ExpDesc& e);
    void prefixedExp(ExpDesc& e);
    void factor(ExpDesc& e);
    void binaryOp(int op, ExpDesc& e1, ExpDesc& e2);
    void callExp(ExpDesc& e);
    void assignment(ExpDesc& e, int op);
    void incDec(ExpDesc& e, int delta, bool postfix);
    void resolveIdentifier(const Value& name, ExpDesc& e);
    void constantValue(const Value& v, ExpDesc& e);
    void tableConstructor(ExpDesc& e);
    int tableBody(int treg, int terminator, bool isClass);
    void arrayConstructor(ExpDesc& e);
    void functionExp(ExpDesc& e, const Value& name);
    void classExp(ExpDesc& e);
    void discardExpression(ExpDesc& e);

    // ---- statements ----
    void statement();
    void statements();
    void blockStatement();
    void ifStatement();
    void whileStatement();
    void doWhileStatement();
    void forStatement();
    void foreachStatement();
    void switchStatement();
    void localStatement();
    void returnStatement();
    void yieldStatement();
    void breakContinue(bool isBreak);
    void functionStatement();
    void classStatement();
    void tryStatement();
    void throwStatement();
    void constStatement();
    void enumStatement();
    Value scalarConstant();
    void finishFunction();
    void resetTemps() { fs_->freereg = nactive(); }

    // Counts nesting of expressions and statements for the lifetime of one parse step.
    class NestingGuard {
    public:
        explicit NestingGuard(Compiler& c) : c_(c) {
            if (++c_.nesting_ > kMaxNesting) c_.error("too many nested expressions or statements");
        }
        ~NestingGuard() { --c_.nesting_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Compiler& c_;
    };

    int nesting_ = 0;
    SQVM* vm_;
    SQSharedState* ss_;
    SQLexer lex_;
    Value sourcename_;
    FuncState* fs_ = nullptr;
};

void Compiler::error(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    throw SQCompileError{buf};
}

// Tokens above 255 are reported by name, single-character tokens as the character; 'constructor'
// is silently accepted and consumed where an identifier is expected.
void Compiler::expect(int t) {
    if (tok() != t) {
        if (tok() == TK_CONSTRUCTOR && t == TK_IDENTIFIER) {
            // 'constructor' may name a member
        } else if (t > 255) {
            const char* name = nullptr;
            switch (t) {
                case TK_IDENTIFIER: name = "IDENTIFIER"; break;
                case TK_STRING_LITERAL: name = "STRING_LITERAL"; break;
                case TK_INTEGER: name = "INTEGER"; break;
                case TK_FLOAT: name = "FLOAT"; break;
                case TK_ATTR_CLOSE: name = "/>"; break;
                case TK_DOUBLE_COLON: name = "::"; break;
                default: name = SQLexer::keywordText(t); break;
            }
            error("expected '%s'", name ? name : "?");
        } else {
            error("expected '%c'", t);
        }
    }
    next();
}

// The keyword 'constructor' yields the name "constructor", so it can be used as a member name.
Value Compiler::expectIdentifier() {
    if (tok() == TK_CONSTRUCTOR) {
        next();
        return ss_->str("constructor");
    }
    if (tok() != TK_IDENTIFIER) expect(TK_IDENTIFIER);
    Value name = Value(ss_->intern(lex_.text().data(), (SQInteger)lex_.text().size()));
    next();
    return name;
}

// Returns an existing index for a value already added to this function, otherwise appends it; each
// function has its own table.
int Compiler::literal(const Value& v) {
    auto key = std::make_pair((int)v._type, v._unVal.nInteger);
    auto it = fs_->literalIndex.find(key);
    if (it != fs_->literalIndex.end()) return it->second;
    proto()->literals.push_back(v);
    int idx = (int)proto()->literals.size() - 1;
    if (idx > 0x7fffffff - 1) error("internal compiler error: too many literals");
    fs_->literalIndex[key] = idx;
    return idx;
}

// ---- registers and descriptors -------------------------------------------------------------------

void Compiler::exp2reg(ExpDesc& e, int reg) {
    switch (e.k) {
        case E_VOID:
        case E_NULL: emit(OP_LOADNULLS, reg, 0, 0, 1); break;
        case E_BOOL: emit(OP_LOADBOOL, reg, 0, 0, e.ival ? 1 : 0); break;
        case E_INT:
            if (e.ival >= INT32_MIN && e.ival <= INT32_MAX)
                emit(OP_LOADINT, reg, 0, 0, (int32_t)e.ival);
            else
                emit(OP_LOAD, reg, 0, 0, literal(Value::integer(e.ival)));
            break;
        case E_FLOAT: {
            int32_t bits;
            memcpy(&bits, &e.fval, sizeof bits);
            emit(OP_LOADFLOAT, reg, 0, 0, bits);
            break;
        }
        case E_K: emit(OP_LOAD, reg, 0, 0, e.key); break;
        case E_LOCAL:
        case E_TEMP:
            if (e.reg != reg) emit(OP_MOVE, reg, e.reg);
            break;
        case E_FIELD: emit(OP_GET, reg, e.reg, e.key); break;
        case E_FIELDK: emit(OP_GETK, reg, e.reg, 0, e.key); break;
        case E_ENV: emit(OP_GETENV, reg, 0, 0, e.key); break;
        case E_VARGV: emit(OP_GETVARGV, reg, e.reg); break;
        // Relies on the six comparison opcodes following OP_EQ in the same order as the CMP_ kinds
        // (EQ, NE, LT, LE, GT, GE).
        case E_CMP: emit(OP_EQ + e.cmp, reg, e.reg, e.key); break;
    }
    // Once the value is in a new register, any saved postfix MOVE can no longer be dropped.
    e.k = E_TEMP;
    e.reg = reg;
    e.postfixPc = -1;
}

// Materialises pending reads and comparisons into a register, freeing their operands first: an
// object in temp 5 with a literal key frees 5, reallocates 5 and emits GETK 5,5,k.
void Compiler::discharge(ExpDesc& e) {
    switch (e.k) {
        case E_FIELD:
        case E_FIELDK:
        case E_ENV:
        case E_VARGV:
        case E_CMP: {
            freeExp(e);
            int r = allocReg();
            exp2reg(e, r);
            break;
        }
        default: break;
    }
}

// Forces the value into a freshly allocated top register; when the value already sits in exactly
// that register no MOVE is emitted, so the postfix marker survives.
int Compiler::exp2nextreg(ExpDesc& e) {
    discharge(e);
    freeExp(e);
    int r = allocReg();
    int keep = e.postfixPc;
    bool wasTemp = e.k == E_TEMP && e.reg == r;
    exp2reg(e, r);
    if (wasTemp) e.postfixPc = keep;
    return r;
}

// Locals and temporaries are used where they are, so no copy is emitted.
int Compiler::exp2anyreg(ExpDesc& e) {
    discharge(e);
    if (e.k == E_LOCAL || e.k == E_TEMP) return e.reg;
    return exp2nextreg(e);
}

// Returns the pc of a jump to patch later; a pending comparison fuses into one JCMP carrying the
// comparison kind in a, anything else becomes a JZ on its register.
int Compiler::condJumpFalse(ExpDesc& e) {
    if (e.k == E_CMP) {
        freeExp(e);
        return emit(OP_JCMP, e.cmp, e.reg, e.key, 0);
    }
    int r = exp2anyreg(e);
    freeExp(e);
    return emit(OP_JZ, r);
}

// The register is normally the current top; freereg is pushed past it so later temporaries do not
// overwrite the local.
int Compiler::declareLocal(const Value& name, int reg, bool readonly, bool hidden) {
    fs_->locals.push_back({name, reg, readonly, hidden, (uint32_t)pc()});
    if (reg + 1 > fs_->freereg) fs_->freereg = reg + 1;
    if (fs_->freereg > proto()->stacksize) proto()->stacksize = fs_->freereg;
    return reg;
}

// Closes scopes down to n locals, recording debug ranges from startOp to the current pc for
// visible ones, then drops every temporary above the remaining locals.
void Compiler::popLocalsTo(size_t n) {
    while (fs_->locals.size() > n) {
        LocalVar& lv = fs_->locals.back();
        if (!lv.hidden) {
            SQLocalVarInfo info;
            info.name = lv.name;
            info.startOp = lv.startOp;
            info.endOp = (uint32_t)pc();
            info.pos = (uint32_t)lv.reg;
            proto()->localvarinfos.push_back(info);
        }
        fs_->locals.pop_back();
    }
    resetTemps();
}

// ---- expressions ----------------------------------------------------------------------------------

void Compiler::commaExpr(ExpDesc& e) {
    // The value of a comma expression is its last operand; earlier operands are evaluated only for
    // their side effects.
    expression(e);
    while (tok() == ',') {
        next();
        discardExpression(e);
        expression(e);
    }
}

void Compiler::discardExpression(ExpDesc& e) {
    // Evaluate for side effects only (pending field reads still run: they may call _get).
    if (e.k == E_FIELD || e.k == E_FIELDK || e.k == E_ENV || e.k == E_VARGV) discharge(e);
    if (e.k == E_CMP) discharge(e);
    freeExp(e);
}

// Assignment and '?:' are parsed after a full logicalOr operand, and both recurse into
// expression(), so 'a = b = c' and nested ternaries associate to the right.
void Compiler::expression(ExpDesc& e) {
    NestingGuard guard(*this);
    logicalOr(e);
    switch (tok()) {
        case '=':
        case TK_NEWSLOT:
        case TK_PLUSEQ:
        case TK_MINUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ: {
            int op = tok();
            assignment(e, op);
            break;
        }
        case '?': {
            next();
            // The condition jumps to the else branch when false; the then-value is forced into
            // register t and a JMP skips the else branch.
            int jf = condJumpFalse(e);
            ExpDesc a;
            expression(a);
            int t = exp2nextreg(a);
            int jend = emitJump(OP_JMP);
            patchHere(jf);
            expect(':');
            // The else branch starts at t, since on that path the then-value never existed.
            fs_->freereg = t;
            ExpDesc b;
            expression(b);
            discharge(b);
            freeExp(b);
            int t2 = allocReg();
            exp2reg(b, t2);
            // Both branches finish with their value in t, so after the join the result is temp t
            // whichever way control went.
            if (t2 != t) emit(OP_MOVE, t, t2);
            fs_->freereg = t + 1;
            patchHere(jend);
            e = temp(t);
            break;
        }
        default: break;
    }
}

// Handles '=', '<-' and the compound operators; values that came from a const or enum are rejected
// first.
void Compiler::assignment(ExpDesc& e, int op) {
    if (e.fromConst) error("free variables cannot be modified");
    switch (e.k) {
        case E_LOCAL: {
            // Locals marked readonly are the outer values listed in a function header.
            if (e.readonly) error("free variables cannot be modified");
            if (op == TK_NEWSLOT) error("can't 'create' a local slot");
            next();
            ExpDesc rhs;
            expression(rhs);
            if (op == '=') {
                discharge(rhs);
                // Retargeting applies only when the value is the topmost temp, the last
                // instruction wrote it and nothing else, no jump lands here and no postfix MOVE is
                // pending; 'x = a + b' then becomes ADD x,a,b instead of ADD t,a,b followed by
                // MOVE x,t.
                if (rhs.k == E_TEMP && rhs.reg == fs_->freereg - 1 && !proto()->code.empty() &&
                    proto()->code.back().a == rhs.reg && writesOnlyA(proto()->code.back()) &&
                    fs_->maxJumpTarget < pc() && rhs.postfixPc < 0) {
                    // Retarget the instruction that produced the temporary straight into the local.
                    proto()->code.back().a = (uint8_t)e.reg;
                    freeExp(rhs);
                } else {
                    freeExp(rhs);
                    exp2reg(rhs, e.reg);
                }
            } else {
                int r = exp2anyreg(rhs);
                // Compound forms on a local operate in place, for example 'x += y' emits ADD
                // x,x,y.
                emit(compoundOp(op), e.reg, e.reg, r);
                freeExp(rhs);
            }
            e.k = E_LOCAL;
            e.postfixPc = -1;
            return;
        }
        case E_FIELD:
        case E_FIELDK:
        case E_ENV: {
            next();
            ExpDesc rhs;
            expression(rhs);
            if (op == '=') {
                int r = exp2anyreg(rhs);
                if (e.k == E_FIELD) emit(OP_SET, e.reg, e.key, r);
                else if (e.k == E_FIELDK) emit(OP_SETK, e.reg, 0, r, e.key);
                else emit(OP_SETENV, 0, 0, r, e.key);
                // The value of a field assignment is the right-hand side, so 'a.b = c' can itself
                // feed another expression.
                e = rhs;
                return;
            }
            if (op == TK_NEWSLOT) {
                int r = exp2anyreg(rhs);
                // For '<-' on a bare name the slot is created on register 0, which holds 'this'.
                int obj = e.k == E_ENV ? 0 : e.reg;
                int keyreg;
                if (e.k == E_FIELD) {
                    keyreg = e.key;
                } else {
                    keyreg = allocReg();
                    emit(OP_LOAD, keyreg, 0, 0, e.key);
                }
                emit(OP_NEWSLOT, obj, keyreg, r);
                e = rhs;
                if (e.k == E_TEMP) {
                    // keep the value register live but drop anything above it
                    fs_->freereg = std::max(fs_->freereg, e.reg + 1);
                }
                return;
            }
            // Compound field assignment reads the current value into t, applies the operator and
            // writes t back; the expression's value is the new value in t.
            int r = exp2anyreg(rhs);
            int t = allocReg();
            if (e.k == E_FIELD) emit(OP_GET, t, e.reg, e.key);
            else if (e.k == E_FIELDK) emit(OP_GETK, t, e.reg, 0, e.key);
            else emit(OP_GETENV, t, 0, 0, e.key);
            emit(compoundOp(op), t, t, r);
            if (e.k == E_FIELD) emit(OP_SET, e.reg, e.key, t);
            else if (e.k == E_FIELDK) emit(OP_SETK, e.reg, 0, t, e.key);
            else emit(OP_SETENV, 0, 0, t, e.key);
            e = temp(t);
            return;
        }
        default: error("can't assign expression");
    }
}

// a || b and a && b: the result register holds a, and b only when a does not decide.
void Compiler::logicalJump(ExpDesc& e, int jumpOp, void (Compiler::*rhsParser)(ExpDesc&)) {
    // The left value goes to a new top register t and the jump (JNZ for ||, JZ for &&) skips the
    // right side when the left already decides; otherwise the right side, evaluated from t,
    // overwrites t.
    next();
    int t = exp2nextreg(e);
    int j = emitJump(jumpOp, t);
    fs_->freereg = t;
    ExpDesc rhs;
    (this->*rhsParser)(rhs);
    discharge(rhs);
    freeExp(rhs);
    int t2 = allocReg();
    exp2reg(rhs, t2);
    if (t2 != t) emit(OP_MOVE, t, t2);
    fs_->freereg = t + 1;
    patchHere(j);
    e = temp(t);
}

void Compiler::logicalOr(ExpDesc& e) {
    logicalAnd(e);
    while (tok() == TK_OR) logicalJump(e, OP_JNZ, &Compiler::logicalOr);
}

void Compiler::logicalAnd(ExpDesc& e) {
    bitwiseOr(e);
    for (;;) {
        switch (tok()) {
            case TK_AND:
                logicalJump(e, OP_JZ, &Compiler::logicalAnd);
                break;
            // 'in' and 'instanceof' sit at the same precedence level as '&&'.
            case TK_IN: {
                next();
                // The left operand is materialised before the right is parsed, so its code runs
                // first and its register lies below the right side's temporaries.
                exp2anyreg(e);
                ExpDesc rhs;
                bitwiseOr(rhs);
                binaryOp(OP_IN, e, rhs);
                break;
            }
            case TK_INSTANCEOF: {
                next();
                exp2anyreg(e);
                ExpDesc rhs;
                bitwiseOr(rhs);
                binaryOp(OP_INSTANCEOF, e, rhs);
                break;
            }
            default: return;
        }
    }
}

void Compiler::bitwiseOr(ExpDesc& e) {
    bitwiseXor(e);
    while (tok() == '|') {
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        bitwiseXor(rhs);
        binaryOp(OP_BOR, e, rhs);
    }
}

void Compiler::bitwiseXor(ExpDesc& e) {
    bitwiseAnd(e);
    while (tok() == '^') {
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        bitwiseAnd(rhs);
        binaryOp(OP_BXOR, e, rhs);
    }
}

void Compiler::bitwiseAnd(ExpDesc& e) {
    compareExp(e);
    while (tok() == '&') {
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        compareExp(rhs);
        binaryOp(OP_BAND, e, rhs);
    }
}

// All six comparison operators share one precedence level, left to right.
void Compiler::compareExp(ExpDesc& e) {
    shiftExp(e);
    for (;;) {
        int kind;
        switch (tok()) {
            case TK_EQ: kind = CMP_EQ; break;
            case TK_NE: kind = CMP_NE; break;
            case '<': kind = CMP_LT; break;
            case TK_LE: kind = CMP_LE; break;
            case '>': kind = CMP_GT; break;
            case TK_GE: kind = CMP_GE; break;
            default: return;
        }
        next();
        int l = exp2anyreg(e);
        ExpDesc rhs;
        shiftExp(rhs);
        int r = exp2anyreg(rhs);
        e = ExpDesc();
        e.k = E_CMP;
        e.cmp = kind;
        e.reg = l;
        e.key = r;
    }
}

void Compiler::shiftExp(ExpDesc& e) {
    plusExp(e);
    for (;;) {
        int op;
        switch (tok()) {
            case TK_SHIFTL: op = OP_SHL; break;
            case TK_SHIFTR: op = OP_SHR; break;
            case TK_USHIFTR: op = OP_USHR; break;
            default: return;
        }
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        plusExp(rhs);
        binaryOp(op, e, rhs);
    }
}

void Compiler::plusExp(ExpDesc& e) {
    multExp(e);
    for (;;) {
        int op;
        switch (tok()) {
            case '+': op = OP_ADD; break;
            case '-': op = OP_SUB; break;
            default: return;
        }
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        multExp(rhs);
        binaryOp(op, e, rhs);
    }
}

void Compiler::multExp(ExpDesc& e) {
    unaryExp(e);
    for (;;) {
        int op;
        switch (tok()) {
            case '*': op = OP_MUL; break;
            case '/': op = OP_DIV; break;
            case '%': op = OP_MOD; break;
            default: return;
        }
        next();
        exp2anyreg(e);
        ExpDesc rhs;
        unaryExp(rhs);
        binaryOp(op, e, rhs);
    }
}

void Compiler::binaryOp(int op, ExpDesc& e1, ExpDesc& e2) {
    int l = exp2anyreg(e1);
    // An integer literal right operand of + or - becomes an immediate ADDI, with c set for
    // subtraction and the immediate negated; INT32_MIN is excluded because its negation does not
    // fit: 'x - 3' emits ADDI t,x,1,-3.
    if ((op == OP_ADD || op == OP_SUB) && e2.k == E_INT && e2.ival > INT32_MIN && e2.ival <= INT32_MAX) {
        int32_t imm = (int32_t)(op == OP_ADD ? e2.ival : -e2.ival);
        freeExp(e1);
        int t = allocReg();
        emit(OP_ADDI, t, l, op == OP_SUB ? 1 : 0, imm);
        e1 = temp(t);
        return;
    }
    int r = exp2anyreg(e2);
    // Freeing both operands first lets the result reuse the lower operand's register.
    freeTwo(l, r);
    int t = allocReg();
    emit(op, t, l, r);
    e1 = temp(t);
}

void Compiler::unaryExp(ExpDesc& e) {
    NestingGuard guard(*this);
    switch (tok()) {
        case '-': {
            next();
            unaryExp(e);
            // Negating an integer or float literal folds into the literal itself; the integer
            // negation goes through unsigned arithmetic so it wraps instead of overflowing.
            if (e.k == E_INT) {
                e.ival = (SQInteger)(0ULL - (uint64_t)e.ival);
                e.fromConst = false;
                return;
            }
            if (e.k == E_FLOAT) {
                e.fval = -e.fval;
                e.fromConst = false;
                return;
            }
            int r = exp2anyreg(e);
            freeExp(e);
            int t = allocReg();
            emit(OP_NEG, t, r);
            e = temp(t);
            return;
        }
        case '!':
        case '~':
        case TK_TYPEOF:
        case TK_RESUME:
        case TK_CLONE: {
            int t0 = tok();
            next();
            unaryExp(e);
            int r = exp2anyreg(e);
            freeExp(e);
            int t = allocReg();
            int op = t0 == '!' ? OP_NOT : t0 == '~' ? OP_BNOT : t0 == TK_TYPEOF ? OP_TYPEOF : t0 == TK_RESUME ? OP_RESUME : OP_CLONE;
            emit(op, t, r);
            e = temp(t);
            return;
        }
        // Prefix ++/--: the operand is parsed first and then updated in place, and the
        // expression's value is the new value.
        case TK_PLUSPLUS:
        case TK_MINUSMINUS: {
            int delta = tok() == TK_PLUSPLUS ? 1 : -1;
            next();
            unaryExp(e);
            incDec(e, delta, false);
            return;
        }
        default: prefixedExp(e);
    }
}

// Locals are bumped in place with ADDI; a postfix form first copies the old value into a temp and
// records that MOVE so an unused result can be deleted.
void Compiler::incDec(ExpDesc& e, int delta, bool postfix) {
    if (e.fromConst) error("free variables cannot be modified");
    switch (e.k) {
        case E_LOCAL: {
            if (e.readonly) error("free variables cannot be modified");
            if (postfix) {
                int t = allocReg();
                int mv = emit(OP_MOVE, t, e.reg);
                emit(OP_ADDI, e.reg, e.reg, 0, delta);
                e = temp(t);
                e.postfixPc = mv;
            } else {
                emit(OP_ADDI, e.reg, e.reg, 0, delta);
            }
            return;
        }
        case E_FIELD:
        case E_FIELDK:
        case E_ENV: {
            int t = allocReg();
            if (e.k == E_FIELD) emit(OP_GET, t, e.reg, e.key);
            else if (e.k == E_FIELDK) emit(OP_GETK, t, e.reg, 0, e.key);
            else emit(OP_GETENV, t, 0, 0, e.key);
            // For fields, t holds the read value; prefix adds into t itself, postfix adds into a
            // second register so t keeps the old value as the result.
            int v = postfix ? allocReg() : t;
            emit(OP_ADDI, v, t, 0, delta);
            if (e.k == E_FIELD) emit(OP_SET, e.reg, e.key, v);
            else if (e.k == E_FIELDK) emit(OP_SETK, e.reg, 0, v, e.key);
            else emit(OP_SETENV, 0, 0, v, e.key);
            if (postfix) freeReg(v);
            e = temp(t);
            return;
        }
        default: error("can't assign expression");
    }
}

// Lays out a call as callee at t, self at t+1 and arguments above; PREPCALL variants fetch method
// and object together, while any other callee gets register 0 ('this') as self. For 'f(a, b)' that
// is t=f, t+1=this, t+2=a, t+3=b with nargs 3.
void Compiler::callExp(ExpDesc& e) {
    int t;
    switch (e.k) {
        case E_FIELDK: {
            int obj = e.reg;
            freeExp(e);
            t = allocReg();
            allocReg();
            emit(OP_PREPCALLK, t, obj, 0, e.key);
            break;
        }
        case E_FIELD: {
            int obj = e.reg, key = e.key;
            freeExp(e);
            t = allocReg();
            allocReg();
            emit(OP_PREPCALL, t, obj, key);
            break;
        }
        case E_ENV: {
            t = allocReg();
            allocReg();
            emit(OP_PREPCALLENV, t, 0, 0, e.key);
            break;
        }
        default: {
            t = exp2nextreg(e);
            int self = allocReg();
            emit(OP_MOVE, self, 0);
            break;
        }
    }
    next();  // '('
    // nargs counts the self argument as well.
    int nargs = 1;
    while (tok() != ')') {
        ExpDesc a;
        expression(a);
        exp2nextreg(a);
        ++nargs;
        if (tok() == ',') {
            next();
            // A trailing comma before ')' is rejected.
            if (tok() == ')') error("expression expected, found ')'");
        } else if (tok() != ')') {
            error("expected ')' or ','");
        }
    }
    next();
    emit(OP_CALL, t, 0, 0, nargs);
    // After the call only the result register t stays allocated.
    fs_->freereg = t + 1;
    e = temp(t);
}

// Applies postfix operators ('.', '[ ]', calls, ++/--) to the factor, left to right, until none
// follows.
void Compiler::prefixedExp(ExpDesc& e) {
    NestingGuard guard(*this);
    factor(e);
    for (;;) {
        switch (tok()) {
            case '.': {
                next();
                // '.parent' produces a value that cannot be assigned.
                if (tok() == TK_PARENT) {
                    next();
                    int r = exp2anyreg(e);
                    freeExp(e);
                    int t = allocReg();
                    emit(OP_GETPARENT, t, r);
                    e = temp(t);
                    if (tok() == '=' || tok() == TK_NEWSLOT) error("parent cannot be set");
                    break;
                }
                Value name = expectIdentifier();
                int obj = exp2anyreg(e);
                int k = literal(name);
                e = ExpDesc();
                e.k = E_FIELDK;
                e.reg = obj;
                e.key = k;
                break;
            }
            case '[': {
                // A '[' opening a new line is refused rather than read as an index into the
                // previous line's value.
                if (lex_.prevToken() == '\n')
                    error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                next();
                int obj = exp2anyreg(e);
                ExpDesc k;
                expression(k);
                expect(']');
                // A constant key such as a string literal becomes a FIELDK and needs no key
                // register.
                if (k.k == E_K) {
                    e = ExpDesc();
                    e.k = E_FIELDK;
                    e.reg = obj;
                    e.key = k.key;
                    break;
                }
                int kr = exp2anyreg(k);
                e = ExpDesc();
                e.k = E_FIELD;
                e.reg = obj;
                e.key = kr;
                break;
            }
            case '(':
                callExp(e);
                break;
            case TK_PLUSPLUS:
            case TK_MINUSMINUS: {
                // A ++/-- after a line break is left for the next statement instead of applying to
                // this value.
                if (isEndOfStatement()) return;
                int delta = tok() == TK_PLUSPLUS ? 1 : -1;
                next();
                incDec(e, delta, true);
                return;
            }
            default: return;
        }
    }
}

void Compiler::constantValue(const Value& v, ExpDesc& e) {
    e = ExpDesc();
    e.fromConst = true;
    switch (v._type) {
        case OT_INTEGER: e.k = E_INT; e.ival = v.i(); break;
        case OT_FLOAT: e.k = E_FLOAT; e.fval = v.f(); break;
        case OT_BOOL: e.k = E_BOOL; e.ival = v._unVal.nBool ? 1 : 0; break;
        case OT_NULL: e.k = E_NULL; break;
        default: e.k = E_K; e.key = literal(v); break;
    }
}

// Searches the current function's locals innermost first (by reference equality of the name
// values), then the shared constant table, and finally falls back to an environment lookup by
// name.
void Compiler::resolveIdentifier(const Value& name, ExpDesc& e) {
    e = ExpDesc();
    for (auto it = fs_->locals.rbegin(); it != fs_->locals.rend(); ++it) {
        if (it->name.ref() == name.ref() && !it->hidden) {
            e.k = E_LOCAL;
            e.reg = it->reg;
            e.readonly = it->readonly;
            return;
        }
    }
    if (ss_->consttable._type == OT_TABLE) {
        Value cv;
        if (ss_->consttable.as<SQTable>()->get(name, cv)) {
            // An enum is stored as a nested table, so its name must be followed by '.member'; an
            // unknown member is a compile error.
            if (cv._type == OT_TABLE) {
                // enumeration: Name.member
                expect('.');
                Value member = expectIdentifier();
                Value mv;
                if (!cv.as<SQTable>()->get(member, mv))
                    error("invalid constant [%s.%s]", name.as<SQString>()->data(), member.as<SQString>()->data());
                constantValue(mv, e);
                return;
            }
            constantValue(cv, e);
            return;
        }
    }
    e.k = E_ENV;
    e.key = literal(name);
}

void Compiler::factor(ExpDesc& e) {
    e = ExpDesc();
    switch (tok()) {
        case TK_STRING_LITERAL:
            e.k = E_K;
            e.key = stringLiteral(lex_.text());
            next();
            return;
        case TK_INTEGER:
            e.k = E_INT;
            e.ival = lex_.intValue();
            next();
            return;
        case TK_FLOAT:
            e.k = E_FLOAT;
            e.fval = lex_.floatValue();
            next();
            return;
        case TK_NULL:
            e.k = E_NULL;
            next();
            return;
        case TK_TRUE:
        case TK_FALSE:
            e.k = E_BOOL;
            e.ival = tok() == TK_TRUE;
            next();
            return;
        case TK_IDENTIFIER:
        case TK_CONSTRUCTOR: {
            Value name = expectIdentifier();
            resolveIdentifier(name, e);
            return;
        }
        case TK_THIS:
            e.k = E_LOCAL;
            e.reg = 0;
            next();
            return;
        // '::name' reads name from the root table loaded into a new register.
        case TK_DOUBLE_COLON: {
            next();
            int t = allocReg();
            emit(OP_LOADROOT, t);
            Value name = expectIdentifier();
            e.k = E_FIELDK;
            e.reg = t;
            e.key = literal(name);
            return;
        }
        case '(': {
            next();
            commaExpr(e);
            expect(')');
            if (e.k == E_LOCAL || e.fromConst) {
                // a parenthesised value is no longer assignable
                bool ro = e.k != E_LOCAL;
                (void)ro;
            }
            return;
        }
        case '[': arrayConstructor(e); return;
        case '{': tableConstructor(e); return;
        case TK_FUNCTION: {
            next();
            functionExp(e, Value());
            return;
        }
        case TK_CLASS: {
            next();
            classExp(e);
            return;
        }
        // vargc is emitted at once; vargv[i] stays pending, with the index forced into a register.
        case TK_VARGC: {
            next();
            int t = allocReg();
            emit(OP_VARGC, t);
            e.k = E_TEMP;
            e.reg = t;
            return;
        }
        case TK_VARGV: {
            next();
            expect('[');
            ExpDesc idx;
            expression(idx);
            expect(']');
            int r = exp2nextreg(idx);
            e.k = E_VARGV;
            e.reg = r;
            return;
        }
        // 'delegate p : o' evaluates both operands into consecutive registers before emitting
        // DELEGATE.
        case TK_DELEGATE: {
            next();
            ExpDesc parent;
            expression(parent);
            int p = exp2nextreg(parent);
            expect(':');
            ExpDesc obj;
            expression(obj);
            int o = exp2nextreg(obj);
            freeTwo(p, o);
            int t = allocReg();
            emit(OP_DELEGATE, t, p, o);
            e.k = E_TEMP;
            e.reg = t;
            return;
        }
        // Only a pending field or a name can be deleted; for a name the object is register 0
        // ('this') and a literal key is first loaded into a register.
        case TK_DELETE: {
            next();
            ExpDesc target;
            prefixedExp(target);
            if (target.k == E_LOCAL) error("cannot delete a local");
            int obj, key;
            if (target.k == E_FIELD) {
                obj = target.reg;
                key = target.key;
            } else if (target.k == E_FIELDK) {
                obj = target.reg;
                key = allocReg();
                emit(OP_LOAD, key, 0, 0, target.key);
            } else if (target.k == E_ENV) {
                obj = 0;
                key = allocReg();
                emit(OP_LOAD, key, 0, 0, target.key);
            } else {
                error("can't delete an expression");
            }
            freeTwo(obj, key);
            int t = allocReg();
            emit(OP_DELETE, t, obj, key);
            e.k = E_TEMP;
            e.reg = t;
            return;
        }
        case '-':
        case '!':
        case '~':
        case TK_TYPEOF:
        case TK_RESUME:
        case TK_CLONE:
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
            unaryExp(e);
            return;
        default:
            if (tok() == ')') error("expression expected, found ')'");
            error("expression expected");
    }
}

// Each element is appended with APPEND as it is parsed; the NEWARRAY operand is patched with the
// element count once the closing ']' has been reached.
void Compiler::arrayConstructor(ExpDesc& e) {
    next();  // '['
    int t = allocReg();
    int at = emit(OP_NEWARRAY, t, 0, 0, 0);
    int n = 0;
    while (tok() != ']') {
        ExpDesc v;
        expression(v);
        int r = exp2anyreg(v);
        emit(OP_APPEND, t, r);
        freeExp(v);
        ++n;
        if (tok() == ',') next();
        else if (tok() != ']') {
            if (tok() == TK_EOF) error("expected ']'");
        }
    }
    next();
    proto()->code[(size_t)at].arg = n;
    e = temp(t);
}

// Parses slots up to the terminator and returns their count; each slot's key and value are built
// above the table register and freereg drops back to treg+1 after every slot.
int Compiler::tableBody(int treg, int terminator, bool isClass) {
    int n = 0;
    while (tok() != terminator) {
        int attrs = kNoReg;
        bool isStatic = false;
        // A class member may carry an attribute table and a 'static' flag, both read before the
        // member itself.
        if (isClass) {
            if (tok() == TK_ATTR_OPEN) {
                next();
                attrs = allocReg();
                int at = emit(OP_NEWTABLE, attrs, 0, 0, 0);
                proto()->code[(size_t)at].arg = tableBody(attrs, TK_ATTR_CLOSE, false);
            }
            if (tok() == TK_STATIC) {
                isStatic = true;
                next();
            }
        }
        int keyreg;
        ExpDesc val;
        // 'function name(...)' and a class 'constructor(...)' store the function under that name.
        if (tok() == TK_FUNCTION || (isClass && tok() == TK_CONSTRUCTOR)) {
            Value name;
            if (tok() == TK_FUNCTION) {
                next();
                name = expectIdentifier();
            } else {
                next();
                name = ss_->str("constructor");
            }
            keyreg = allocReg();
            emit(OP_LOAD, keyreg, 0, 0, literal(name));
            functionExp(val, name);
        } else if (tok() == '[') {
            next();
            ExpDesc k;
            commaExpr(k);
            expect(']');
            keyreg = exp2nextreg(k);
            expect('=');
            expression(val);
        } else {
            Value name = expectIdentifier();
            keyreg = allocReg();
            emit(OP_LOAD, keyreg, 0, 0, literal(name));
            expect('=');
            expression(val);
        }
        int vr = exp2anyreg(val);
        // NEWSLOTA packs the attribute register into the low 8 bits (255 for none) and 'static'
        // into bit 8: a static member with attributes in register 7 gets 0x107.
        if (isClass)
            emit(OP_NEWSLOTA, treg, keyreg, vr, (attrs & 0xff) | (isStatic ? 0x100 : 0));
        else
            emit(OP_NEWSLOT, treg, keyreg, vr);
        fs_->freereg = treg + 1;
        ++n;
        // Inside a class body members may also be separated by ';'.
        if (tok() == ',' || (isClass && tok() == ';')) next();
        else if (tok() == TK_EOF) expect(terminator);
    }
    next();  // terminator
    return n;
}

void Compiler::tableConstructor(ExpDesc& e) {
    next();  // '{'
    int t = allocReg();
    int at = emit(OP_NEWTABLE, t, 0, 0, 0);
    // tables start large enough for their constructor's slots
    proto()->code[(size_t)at].arg = tableBody(t, '}', false);
    e = temp(t);
}

// Base class and class attributes are evaluated above start, then freereg returns to start so
// NEWCLASS writes into the first of those registers: start=4, base in 4 and attributes in 5 gives
// NEWCLASS 4,4,5.
void Compiler::classExp(ExpDesc& e) {
    int start = fs_->freereg;
    int base = kNoReg, attrs = kNoReg;
    if (tok() == TK_EXTENDS) {
        next();
        ExpDesc b;
        expression(b);
        base = exp2nextreg(b);
    }
    if (tok() == TK_ATTR_OPEN) {
        next();
        attrs = allocReg();
        int at = emit(OP_NEWTABLE, attrs, 0, 0, 0);
        proto()->code[(size_t)at].arg = tableBody(attrs, TK_ATTR_CLOSE, false);
    }
    expect('{');
    fs_->freereg = start;
    int t = allocReg();
    emit(OP_NEWCLASS, t, base, attrs);
    tableBody(t, '}', true);
    e = temp(t);
}

// Default parameter values and outer values are evaluated in the enclosing function into
// consecutive registers from base; CLOSURE names base as the start of that run and writes the
// closure to base as well.
void Compiler::functionExp(ExpDesc& e, const Value& name) {
    expect('(');
    int base = fs_->freereg;
    std::vector<Value> params;
    int ndefaults = 0;
    bool varparams = false;
    while (tok() != ')') {
        if (tok() == TK_VARPARAMS) {
            // '...' must be the last parameter and cannot follow defaulted ones.
            if (ndefaults > 0) error("function with default parameters cannot have variable number of parameters");
            varparams = true;
            next();
            if (tok() != ')') error("expected ')'");
            break;
        }
        params.push_back(expectIdentifier());
        if (tok() == '=') {
            next();
            ExpDesc d;
            expression(d);
            exp2nextreg(d);
            ++ndefaults;
        } else if (ndefaults > 0) {
            error("expected '='");
        }
        if (tok() == ',') next();
        else if (tok() != ')') error("expected ')' or ','");
    }
    next();  // ')'
    std::vector<Value> outers;
    if (tok() == ':') {
        next();
        expect('(');
        while (tok() != ')') {
            Value oname = expectIdentifier();
            ExpDesc o;
            resolveIdentifier(oname, o);
            exp2nextreg(o);
            outers.push_back(oname);
            if (tok() == ',') next();
            else if (tok() != ')') error("expected ')' or ','");
        }
        next();
    }

    // The child state lives on the native stack while its body is compiled; fs_ switches to it and
    // is restored to the parent afterwards.
    FuncState child;
    child.parent = fs_;
    SQFunctionProto* p = new SQFunctionProto(ss_);
    child.protoHolder = Value(p);
    child.proto = p;
    p->sourcename = sourcename_;
    p->name = name;
    p->nparams = (int)params.size() + 1;
    p->ndefaults = ndefaults;
    p->varparams = varparams;
    p->parameters.push_back(ss_->str("this"));
    for (auto& pn : params) p->parameters.push_back(pn);
    p->outerNames = outers;
    fs_ = &child;
    // Register 0 is 'this', parameters follow from 1, then the outer values as readonly locals.
    declareLocal(ss_->str("this"), 0);
    int r = 1;
    for (auto& pn : params) declareLocal(pn, r++);
    for (auto& on : outers) declareLocal(on, r++, true);
    setLine();
    // The body is a single statement, normally a block.
    statement();
    finishFunction();
    fs_ = child.parent;

    proto()->functions.push_back(child.protoHolder);
    int fidx = (int)proto()->functions.size() - 1;
    fs_->freereg = base;
    int t = allocReg();
    emit(OP_CLOSURE, t, base, 0, fidx);
    e = temp(t);
}

// Every function ends with a RETURN carrying no value, and its lineinfos always get at least one
// entry.
void Compiler::finishFunction() {
    emit(OP_RETURN, kNoReg);
    popLocalsTo(0);
    SQFunctionProto* p = proto();
    if (p->lineinfos.empty()) p->lineinfos.push_back({lex_.line(), 0});
}

// ---- statements -------------------------------------------------------------------------------------

void Compiler::statements() {
    // Stops at 'case' and 'default' as well, so switchStatement can use this for each case body.
    while (tok() != '}' && tok() != TK_EOF && tok() != TK_CASE && tok() != TK_DEFAULT) {
        statement();
        // A statement ending in '}' or ';' needs no further separator.
        if (lex_.prevToken() != '}' && lex_.prevToken() != ';') optionalSemicolon();
    }
}

void Compiler::statement() {
    NestingGuard guard(*this);
    setLine();
    markLine();
    switch (tok()) {
        case ';': next(); break;
        case TK_IF: ifStatement(); break;
        case TK_WHILE: whileStatement(); break;
        case TK_DO: doWhileStatement(); break;
        case TK_FOR: forStatement(); break;
        case TK_FOREACH: foreachStatement(); break;
        case TK_SWITCH: switchStatement(); break;
        case TK_LOCAL: localStatement(); break;
        case TK_RETURN: returnStatement(); break;
        case TK_YIELD: yieldStatement(); break;
        case TK_BREAK: breakContinue(true); break;
        case TK_CONTINUE: breakContinue(false); break;
        case TK_FUNCTION: functionStatement(); break;
        case TK_CLASS: classStatement(); break;
        case TK_ENUM: enumStatement(); break;
        case TK_CONST: constStatement(); break;
        case '{': blockStatement(); break;
        case TK_TRY: tryStatement(); break;
        case TK_THROW: throwStatement(); break;
        default: {
            ExpDesc e;
            commaExpr(e);
            // The MOVE sits at pc-2 only when the postfix ADDI was the last instruction; it is
            // deleted and line entries after it shift down by one.
            if (e.k == E_TEMP && e.postfixPc >= 0 && e.postfixPc == pc() - 2) {
                // value of a postfix ++/-- is unused: drop the copy of the old value
                auto& code = proto()->code;
                code.erase(code.begin() + e.postfixPc);
                for (auto& li : proto()->lineinfos)
                    if (li.op > (uint32_t)e.postfixPc) --li.op;
            } else {
                discardExpression(e);
            }
            resetTemps();
            break;
        }
    }
    resetTemps();
}

void Compiler::blockStatement() {
    next();  // '{'
    size_t n = fs_->locals.size();
    statements();
    expect('}');
    popLocalsTo(n);
}

void Compiler::ifStatement() {
    next();
    expect('(');
    ExpDesc c;
    commaExpr(c);
    expect(')');
    int jf = condJumpFalse(c);
    resetTemps();
    size_t n = fs_->locals.size();
    statement();
    popLocalsTo(n);
    // Allows a separator between the then-statement and 'else'.
    if (tok() != '}' && tok() != TK_ELSE) optionalSemicolon();
    // With an else, the then-branch ends with a JMP over the else code and the false jump lands on
    // the else code; without one, the false jump lands just past the then-statement.
    if (tok() == TK_ELSE) {
        int jend = emitJump(OP_JMP);
        patchHere(jf);
        next();
        statement();
        popLocalsTo(n);
        patchHere(jend);
    } else {
        patchHere(jf);
    }
}

void Compiler::whileStatement() {
    next();
    // start is taken before the condition, so each iteration re-tests it and 'continue' jumps back
    // to the test.
    int start = pc();
    expect('(');
    ExpDesc c;
    commaExpr(c);
    expect(')');
    int jf = condJumpFalse(c);
    resetTemps();
    fs_->loops.push_back({{}, {}, fs_->ntraps, false});
    size_t n = fs_->locals.size();
    statement();
    popLocalsTo(n);
    // The backward jump uses the same offset rule as patch(): the target minus the pc after the
    // jump.
    emit(OP_JMP, 0, 0, 0, start - (pc() + 1));
    patchHere(jf);
    LoopInfo loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int b : loop.breaks) patchHere(b);
    for (int c2 : loop.continues) patch(c2, start);
}

void Compiler::doWhileStatement() {
    next();
    int start = pc();
    fs_->loops.push_back({{}, {}, fs_->ntraps, false});
    size_t n = fs_->locals.size();
    statement();
    popLocalsTo(n);
    expect(TK_WHILE);
    // 'continue' in a do-while goes to the condition, not the loop body.
    int cont = pc();
    expect('(');
    ExpDesc c;
    commaExpr(c);
    expect(')');
    int jf = condJumpFalse(c);
    resetTemps();
    emit(OP_JMP, 0, 0, 0, start - (pc() + 1));
    patchHere(jf);
    LoopInfo loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int b : loop.breaks) patchHere(b);
    for (int c2 : loop.continues) patch(c2, cont);
}

void Compiler::forStatement() {
    next();
    expect('(');
    size_t n = fs_->locals.size();
    if (tok() == TK_LOCAL) {
        localStatement();
    } else if (tok() != ';') {
        ExpDesc e;
        commaExpr(e);
        discardExpression(e);
        resetTemps();
    }
    expect(';');
    int condPc = pc();
    int jf = -1;
    if (tok() != ';') {
        ExpDesc c;
        commaExpr(c);
        jf = condJumpFalse(c);
        resetTemps();
    }
    expect(';');
    // The increment is compiled here but cut out of the code and re-emitted after the body, so it
    // runs after each iteration and is the target of 'continue'.
    int incStart = pc();
    if (tok() != ')') {
        ExpDesc e;
        commaExpr(e);
        if (e.k == E_TEMP && e.postfixPc >= 0 && e.postfixPc == pc() - 2) {
            auto& code = proto()->code;
            code.erase(code.begin() + e.postfixPc);
        } else {
            discardExpression(e);
        }
        resetTemps();
    }
    expect(')');
    std::vector<SQInstruction> inc(proto()->code.begin() + incStart, proto()->code.end());
    proto()->code.resize((size_t)incStart);
    auto& li = proto()->lineinfos;
    while (!li.empty() && li.back().op >= (uint32_t)incStart) li.pop_back();
    fs_->loops.push_back({{}, {}, fs_->ntraps, false});
    size_t n2 = fs_->locals.size();
    statement();
    popLocalsTo(n2);
    int cont = pc();
    for (auto& ins : inc) proto()->code.push_back(ins);
    emit(OP_JMP, 0, 0, 0, condPc - (pc() + 1));
    patchHere(jf);
    LoopInfo loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int b : loop.breaks) patchHere(b);
    for (int c2 : loop.continues) patch(c2, cont);
    // Locals from the init clause go out of scope only after the whole loop.
    popLocalsTo(n);
}

void Compiler::foreachStatement() {
    next();
    expect('(');
    Value valname = expectIdentifier();
    Value idxname;
    if (tok() == ',') {
        idxname = valname;
        next();
        valname = expectIdentifier();
    } else {
        idxname = ss_->str("@INDEX@");
    }
    expect(TK_IN);
    size_t n = fs_->locals.size();
    ExpDesc c;
    commaExpr(c);
    expect(')');
    // Container, index, value and iterator occupy four consecutive registers; with a single name
    // the index still gets a register, named "@INDEX@".
    int container = exp2nextreg(c);
    declareLocal(ss_->str("@CONTAINER@"), container, false, true);
    int idx = declareLocal(idxname, allocReg());
    declareLocal(valname, allocReg());
    declareLocal(ss_->str("@ITERATOR@"), allocReg());
    emit(OP_LOADNULLS, idx, 0, 0, 3);
    int loopPc = pc();
    // FOREACH reads the container and the three registers from idx, and its jump, patched below,
    // leaves the loop when iteration ends.
    int jexit = emit(OP_FOREACH, container, idx, 0, 0);
    fs_->loops.push_back({{}, {}, fs_->ntraps, false});
    size_t n2 = fs_->locals.size();
    statement();
    popLocalsTo(n2);
    emit(OP_JMP, 0, 0, 0, loopPc - (pc() + 1));
    patchHere(jexit);
    LoopInfo loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int b : loop.breaks) patchHere(b);
    for (int c2 : loop.continues) patch(c2, loopPc);
    popLocalsTo(n);
}

void Compiler::switchStatement() {
    next();
    expect('(');
    ExpDesc c;
    commaExpr(c);
    expect(')');
    expect('{');
    size_t n = fs_->locals.size();
    // The switch value is kept in a hidden local so every case compares against the same register.
    int sw = exp2nextreg(c);
    declareLocal(ss_->str("@SWITCH@"), sw, false, true);
    fs_->loops.push_back({{}, {}, fs_->ntraps, true});
    int pendingTest = -1, pendingBody = -1;
    while (tok() == TK_CASE) {
        patchHere(pendingTest);
        next();
        ExpDesc ce;
        expression(ce);
        int cr = exp2anyreg(ce);
        expect(':');
        // Each test jumps to the next test when the values differ; the JMP ending a case body is
        // patched after the next test, so falling through enters the next body directly. For 'case
        // 1: A case 2: B' the JMP after A lands past the second JCMP, at B.
        int jt = emit(OP_JCMP, CMP_EQ, sw, cr, 0);
        freeExp(ce);
        patchHere(pendingBody);
        size_t n2 = fs_->locals.size();
        statements();
        popLocalsTo(n2);
        pendingBody = emitJump(OP_JMP);
        pendingTest = jt;
    }
    if (tok() == TK_DEFAULT) {
        next();
        expect(':');
        // A default body receives both the failed last test and the fall-through from the last
        // case.
        patchHere(pendingTest);
        patchHere(pendingBody);
        pendingTest = pendingBody = -1;
        size_t n2 = fs_->locals.size();
        statements();
        popLocalsTo(n2);
    }
    expect('}');
    // Whatever is still pending when '}' is reached jumps past the switch.
    patchHere(pendingTest);
    patchHere(pendingBody);
    LoopInfo loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int b : loop.breaks) patchHere(b);
    if (!loop.continues.empty()) {
        // 'continue' inside a switch belongs to the enclosing loop
        if (fs_->loops.empty()) error("'continue' has to be in a loop block");
        for (int c2 : loop.continues) fs_->loops.back().continues.push_back(c2);
    }
    popLocalsTo(n);
}

// 'local function f' compiles the closure and binds it to a new local; otherwise one or more names
// are declared, each initialised from its expression or to null.
void Compiler::localStatement() {
    next();
    if (tok() == TK_FUNCTION) {
        next();
        Value name = expectIdentifier();
        ExpDesc f;
        functionExp(f, name);
        int r = exp2nextreg(f);
        declareLocal(name, r);
        return;
    }
    if (tok() == TK_CLASS) error("cannot create a class in a local with the syntax(class <local>)");
    for (;;) {
        Value name = expectIdentifier();
        int r;
        if (tok() == '=') {
            next();
            ExpDesc e;
            expression(e);
            // The value is forced into the next free register, which then becomes the local's own
            // register.
            r = exp2nextreg(e);
        } else {
            r = allocReg();
            emit(OP_LOADNULLS, r, 0, 0, 1);
        }
        declareLocal(name, r);
        if (tok() != ',') break;
        next();
    }
}

void Compiler::returnStatement() {
    next();
    if (isEndOfStatement()) {
        emit(OP_RETURN, kNoReg);
        return;
    }
    int start = pc();
    ExpDesc e;
    commaExpr(e);
    bool isTemp = e.k == E_TEMP;
    int r = exp2anyreg(e);
    auto& code = proto()->code;
    // A call whose result is returned directly becomes a tail call, but not inside try blocks or
    // in a generator; isTemp is sampled before exp2anyreg because a local would not qualify.
    if (fs_->ntraps == 0 && !proto()->generator && isTemp && pc() > start && code.back().op == OP_CALL &&
        code.back().a == r)
        code.back().op = OP_TAILCALL;
    emit(OP_RETURN, r);
}

void Compiler::yieldStatement() {
    next();
    // Any yield marks the whole function as a generator.
    proto()->generator = true;
    if (isEndOfStatement()) {
        emit(OP_YIELD, kNoReg);
        return;
    }
    ExpDesc e;
    commaExpr(e);
    int r = exp2anyreg(e);
    emit(OP_YIELD, r);
}

void Compiler::breakContinue(bool isBreak) {
    next();
    int target = -1;
    // 'break' binds to the innermost loop or switch; 'continue' skips switches and binds to the
    // innermost real loop.
    for (int i = (int)fs_->loops.size() - 1; i >= 0; --i) {
        if (isBreak || !fs_->loops[(size_t)i].isSwitch) {
            target = i;
            break;
        }
    }
    if (fs_->loops.empty() || (isBreak && target < 0))
        error(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
    if (!isBreak && target < 0) error("'continue' has to be in a loop block");
    LoopInfo& loop = fs_->loops[(size_t)(isBreak ? fs_->loops.size() - 1 : (size_t)target)];
    // Leaving try blocks entered inside the loop pops their traps before jumping.
    if (fs_->ntraps > loop.trapDepth) emit(OP_POPTRAP, 0, 0, 0, fs_->ntraps - loop.trapDepth);
    int j = emitJump(OP_JMP);
    if (isBreak) loop.breaks.push_back(j);
    else loop.continues.push_back(j);
}

// 'function a::b::c()' resolves a, then walks each '::' as a field of the previous value; a plain
// name creates the slot on register 0 ('this').
void Compiler::functionStatement() {
    next();
    Value name = expectIdentifier();
    ExpDesc target;
    if (tok() == TK_DOUBLE_COLON) {
        resolveIdentifier(name, target);
        while (tok() == TK_DOUBLE_COLON) {
            next();
            int obj = exp2anyreg(target);
            name = expectIdentifier();
            target = ExpDesc();
            target.k = E_FIELDK;
            target.reg = obj;
            target.key = literal(name);
        }
    } else {
        target.k = E_FIELDK;
        target.reg = 0;
        target.key = literal(name);
    }
    int keyreg = allocReg();
    emit(OP_LOAD, keyreg, 0, 0, target.key);
    ExpDesc f;
    functionExp(f, name);
    int vr = exp2anyreg(f);
    emit(OP_NEWSLOT, target.reg, keyreg, vr);
}

// The class name must be a field or environment name; the new class is stored with NEWSLOT, so the
// slot is created if it does not exist.
void Compiler::classStatement() {
    next();
    ExpDesc target;
    prefixedExp(target);
    int obj, keyreg;
    if (target.k == E_ENV) {
        obj = 0;
        keyreg = allocReg();
        emit(OP_LOAD, keyreg, 0, 0, target.key);
    } else if (target.k == E_FIELDK) {
        obj = target.reg;
        keyreg = allocReg();
        emit(OP_LOAD, keyreg, 0, 0, target.key);
    } else if (target.k == E_FIELD) {
        obj = target.reg;
        keyreg = target.key;
    } else if (target.k == E_LOCAL) {
        error("cannot create a class in a local with the syntax(class <local>)");
    } else {
        error("invalid class name");
    }
    ExpDesc c;
    classExp(c);
    int vr = exp2anyreg(c);
    emit(OP_NEWSLOT, obj, keyreg, vr);
}

void Compiler::tryStatement() {
    next();
    // The catch variable later occupies trapReg, the first free register when the try begins;
    // PUSHTRAP's offset is patched to the start of the catch code.
    int trapReg = fs_->freereg;
    int tp = emit(OP_PUSHTRAP, trapReg, 0, 0, 0);
    ++fs_->ntraps;
    for (auto& l : fs_->loops) (void)l;
    size_t n = fs_->locals.size();
    statement();
    popLocalsTo(n);
    --fs_->ntraps;
    // A normal exit from the try body pops its trap and jumps over the catch code.
    emit(OP_POPTRAP, 0, 0, 0, 1);
    int jend = emitJump(OP_JMP);
    patchHere(tp);
    expect(TK_CATCH);
    expect('(');
    Value name = expectIdentifier();
    expect(')');
    declareLocal(name, trapReg);
    statement();
    popLocalsTo(n);
    patchHere(jend);
}

void Compiler::throwStatement() {
    next();
    ExpDesc e;
    commaExpr(e);
    int r = exp2anyreg(e);
    emit(OP_THROW, r);
}

// Accepts an optionally negated integer or float, or a string, which cannot be negated.
Value Compiler::scalarConstant() {
    bool neg = false;
    if (tok() == '-') {
        neg = true;
        next();
    }
    Value v;
    switch (tok()) {
        case TK_INTEGER: v = Value::integer(neg ? (SQInteger)(0ULL - (uint64_t)lex_.intValue()) : lex_.intValue()); break;
        case TK_FLOAT: v = Value::number(neg ? -lex_.floatValue() : lex_.floatValue()); break;
        case TK_STRING_LITERAL:
            if (neg) error("scalar expected : integer,float");
            v = Value(ss_->intern(lex_.text().data(), (SQInteger)lex_.text().size()));
            break;
        default: error("scalar expected : integer,float or string");
    }
    next();
    return v;
}

void Compiler::constStatement() {
    next();
    Value name = expectIdentifier();
    expect('=');
    Value v = scalarConstant();
    // The constant goes into the shared constant table while compiling, so later code resolves it
    // at compile time instead of looking it up at run time.
    if (ss_->consttable._type == OT_TABLE) ss_->consttable.as<SQTable>()->newSlot(name, v);
}

void Compiler::enumStatement() {
    next();
    Value name = expectIdentifier();
    Value table(new SQTable(ss_, 0));
    expect('{');
    // The counter advances only for members without an explicit value: 'enum E { A, B = 10, C }'
    // gives A=0, B=10, C=1.
    SQInteger counter = 0;
    while (tok() != '}') {
        Value key = expectIdentifier();
        Value v;
        if (tok() == '=') {
            next();
            v = scalarConstant();
        } else {
            v = Value::integer(counter++);
        }
        table.as<SQTable>()->newSlot(key, v);
        if (tok() == ',') next();
    }
    next();
    if (ss_->consttable._type == OT_TABLE) {
        SQTable* ct = ss_->consttable.as<SQTable>();
        // Defining the same enum name twice is a compile error.
        if (ct->find(name)) error("enumeration already exists");
        ct->newSlot(name, table);
    }
}

// The main function takes 'this' plus varargs; next() reads the first token before parsing starts.
Value Compiler::compile() {
    FuncState main;
    SQFunctionProto* p = new SQFunctionProto(ss_);
    main.protoHolder = Value(p);
    main.proto = p;
    p->sourcename = sourcename_;
    p->name = ss_->str("main");
    p->nparams = 1;
    p->varparams = true;
    p->parameters.push_back(ss_->str("this"));
    fs_ = &main;
    declareLocal(ss_->str("this"), 0);
    next();
    while (tok() != TK_EOF) {
        statement();
        // As in statements(), a statement ending in '}' needs no separator.
        if (lex_.prevToken() != '}') optionalSemicolon();
    }
    finishFunction();
    fs_ = nullptr;
    return main.protoHolder;
}

}  // namespace

// On success the prototype is wrapped in a new closure stored in out; on a compile error the
// message goes into lasterror, the optional handler is called with the lexer's line and column at
// the point of failure, and false is returned.
bool sq_compilescript(SQVM* v, std::string source, const char* sourcename, bool raiseerror, Value& out) {
    Compiler c(v, std::move(source), sourcename);
    try {
        Value proto = c.compile();
        out = Value(new SQClosure(v->ss, proto.as<SQFunctionProto>()));
        return true;
    } catch (const SQCompileError& err) {
        v->lasterror = v->ss->str(err.message.c_str());
        if (raiseerror && v->ss->compilererrorhandler)
            v->ss->compilererrorhandler(v, err.message.c_str(), sourcename ? sourcename : "unnamed", c.line(),
                                        c.column());
        return false;
    }
}
