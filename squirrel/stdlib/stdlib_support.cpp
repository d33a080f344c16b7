// stdlib_support.cpp: registration and argument helpers shared by the standard libraries.
#include "stdlib_support.h"

#include <cmath>
#include <limits>

namespace sqstdlib {

SQRESULT RegisterFunctions(HSQUIRRELVM v, SQInteger tableIndex, std::span<const SQRegFunction> functions) {
    StackTopGuard guard(v);
    // Relative indices shift as we push the name and the closure.
    SQInteger table = tableIndex < 0 ? guard.top() + tableIndex + 1 : tableIndex;
    for (const SQRegFunction& function : functions) {
        sq_pushstring(v, function.name, -1);
        sq_newclosure(v, function.f, 0);
        sq_setparamscheck(v, function.nparamscheck, function.typemask);
        sq_setnativeclosurename(v, -1, function.name);
        // On failure the guard drops the leftover name and closure; slots already added stay in
        // the table.
        if (SQ_FAILED(sq_newslot(v, table, SQFalse))) return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT PushNewClass(HSQUIRRELVM v, bool hasBase, SQUserPointer typeTag, std::span<const SQRegFunction> methods) {
    // With hasBase, sq_newclass uses the value on top as the base class.
    if (SQ_FAILED(sq_newclass(v, hasBase ? SQTrue : SQFalse))) return SQ_ERROR;
    if (SQ_FAILED(sq_settypetag(v, -1, typeTag)) || SQ_FAILED(RegisterFunctions(v, -1, methods))) {
        // Pops the new class so that a failure leaves nothing pushed.
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    return SQ_OK;
}

bool IsNumber(HSQUIRRELVM v, SQInteger index) {
    SQObjectType type = sq_gettype(v, index);
    return type == OT_INTEGER || type == OT_FLOAT;
}

SQFloat ArgumentAsFloat(HSQUIRRELVM v, SQInteger index) {
    if (sq_gettype(v, index) == OT_INTEGER) {
        SQInteger i = 0;
        sq_getinteger(v, index, &i);
        return static_cast<SQFloat>(i);
    }
    SQFloat f = 0;
    sq_getfloat(v, index, &f);
    return f;
}

SQInteger ArgumentAsInteger(HSQUIRRELVM v, SQInteger index) {
    if (sq_gettype(v, index) == OT_FLOAT) {
        SQFloat f = 0;
        sq_getfloat(v, index, &f);
        // Converting an out-of-range float to an integer is undefined behaviour in C++.
        if (std::isnan(f)) return 0;
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (f >= kLimit) return std::numeric_limits<SQInteger>::max();
        if (f < -kLimit) return std::numeric_limits<SQInteger>::min();
        return static_cast<SQInteger>(f);
    }
    SQInteger i = 0;
    sq_getinteger(v, index, &i);
    return i;
}

}  // namespace sqstdlib
