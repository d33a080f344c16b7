// sqopcodes.h - the instruction set, defined once; names and dispatch tables are generated from it.
#pragma once

#include <cstdint>

// Operands: a, b, c are registers of the current frame (8 bits); arg is a 32-bit constant index,
// immediate or jump offset (relative to the next instruction).
#define SQ_OPCODES(X)                                                                                  \
    X(LOAD)        /* R[a] = K[arg] */                                                                 \
    X(LOADINT)     /* R[a] = arg */                                                                    \
    X(LOADFLOAT)   /* R[a] = bits(arg) */                                                              \
    X(LOADBOOL)    /* R[a] = arg != 0 */                                                               \
    X(LOADNULLS)   /* R[a .. a+arg-1] = null */                                                        \
    X(LOADROOT)    /* R[a] = root table */                                                             \
    X(MOVE)        /* R[a] = R[b] */                                                                   \
    X(GETK)        /* R[a] = R[b][K[arg]] */                                                           \
    X(GET)         /* R[a] = R[b][R[c]] */                                                             \
    X(GETENV)      /* R[a] = this[K[arg]], falling back to the root table */                           \
    X(SETK)        /* R[a][K[arg]] = R[c] */                                                           \
    X(SET)         /* R[a][R[b]] = R[c] */                                                             \
    X(SETENV)      /* this[K[arg]] = R[c] if present, else root[K[arg]] = R[c] */                      \
    X(NEWSLOT)     /* R[a][R[b]] <- R[c] */                                                            \
    X(NEWSLOTA)    /* class member: R[a][R[b]] <- R[c], arg = attributes register | static flag */     \
    X(DELETE)      /* R[a] = delete R[b][R[c]] */                                                      \
    X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) /* R[a] = R[b] op R[c] */                                       \
    X(ADDI)        /* R[a] = R[b] + arg */                                                             \
    X(BAND) X(BOR) X(BXOR) X(SHL) X(SHR) X(USHR)                                                      \
    X(EQ) X(NE) X(LT) X(LE) X(GT) X(GE) /* R[a] = R[b] cmp R[c] */                                     \
    X(JCMP)        /* if !(R[b] cmp(a) R[c]) jump arg */                                               \
    X(NOT) X(NEG) X(BNOT) X(TYPEOF) /* R[a] = op R[b] */                                               \
    X(INSTANCEOF)  /* R[a] = R[b] instanceof R[c] */                                                   \
    X(IN)          /* R[a] = R[b] in R[c] */                                                           \
    X(JMP) X(JZ) X(JNZ) /* jump arg (if R[a] false / true) */                                          \
    X(CALL)        /* R[a] = R[a](R[a+1] .. R[a+arg]) */                                               \
    X(TAILCALL)                                                                                        \
    X(PREPCALLK)   /* R[a+1] = R[b]; R[a] = R[b][K[arg]] */                                            \
    X(PREPCALL)    /* R[a+1] = R[b]; R[a] = R[b][R[c]] */                                              \
    X(PREPCALLENV) /* R[a] = env lookup K[arg]; R[a+1] = this */                                       \
    X(RETURN)      /* return R[a] (a == 255: null) */                                                  \
    X(NEWTABLE) X(NEWARRAY) /* R[a] = new, arg = size hint */                                          \
    X(APPEND)      /* R[a].append(R[b]) */                                                             \
    X(NEWCLASS)    /* R[a] = class extends R[b] (255: none), attributes R[c] (255: none) */            \
    X(CLOSURE)     /* R[a] = closure of function arg, free variables and defaults from R[b].. */       \
    X(YIELD)       /* yield R[a] (255: null) */                                                        \
    X(RESUME)      /* R[a] = resume R[b] */                                                            \
    X(FOREACH)     /* iterate R[a] into R[b] (key), R[b+1] (value), R[b+2] (iterator); done: jump arg */\
    X(PUSHTRAP)    /* on error: R[a] = error, jump arg */                                              \
    X(POPTRAP)     /* drop arg traps */                                                                \
    X(THROW)       /* throw R[a] */                                                                    \
    X(CLONE)       /* R[a] = clone R[b] */                                                             \
    X(DELEGATE)    /* R[a] = delegate R[b] : R[c] */                                                   \
    X(GETPARENT)   /* R[a] = R[b].parent */                                                            \
    X(VARGC)       /* R[a] = vargc */                                                                  \
    X(GETVARGV)    /* R[a] = vargv[R[b]] */                                                            \
    X(LINE)        /* a new source line (arg) starts: debug hook 'l' event; only in debug-info code */

enum SQOpcode : uint8_t {
#define SQ_OPENUM(name) OP_##name,
    SQ_OPCODES(SQ_OPENUM)
#undef SQ_OPENUM
    OP_COUNT
};

struct SQInstruction {
    uint8_t op;
    uint8_t a;
    uint8_t b;
    uint8_t c;
    int32_t arg;
};

// Comparison kinds carried by JCMP in operand a.
enum SQCompareKind : uint8_t { CMP_EQ, CMP_NE, CMP_LT, CMP_LE, CMP_GT, CMP_GE };

const char* sq_opcodename(uint8_t op);
