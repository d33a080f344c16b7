// stdlib_support.h: small helpers the standard libraries share (registration, numeric arguments).
#pragma once

#include "squirrel.h"

#include <span>

namespace sqstdlib {

// Creates each function as a native closure with its parameter check and name, and adds it as a
// slot of the table (or class) at `tableIndex`.
SQRESULT RegisterFunctions(HSQUIRRELVM v, SQInteger tableIndex, std::span<const SQRegFunction> functions);

// Pushes a new class tagged with `typeTag` and holding `methods`. With `hasBase` the base class
// is expected on top of the stack and is replaced by the new class.
SQRESULT PushNewClass(HSQUIRRELVM v, bool hasBase, SQUserPointer typeTag, std::span<const SQRegFunction> methods);

// Puts the stack top back where it was on construction: library registration leaves the stack as
// it found it, whether it succeeds or stops half-way.
class StackTopGuard {
public:
    explicit StackTopGuard(HSQUIRRELVM v) : v_(v), top_(sq_gettop(v)) {}
    ~StackTopGuard() { sq_settop(v_, top_); }
    StackTopGuard(const StackTopGuard&) = delete;
    StackTopGuard& operator=(const StackTopGuard&) = delete;
    SQInteger top() const { return top_; }

private:
    HSQUIRRELVM v_;
    SQInteger top_;
};

// Reads an integer or float argument as a float / as an integer (floats truncate toward zero and
// clamp to the integer range; NaN reads as 0). The caller has checked that the value is numeric.
SQFloat ArgumentAsFloat(HSQUIRRELVM v, SQInteger index);
SQInteger ArgumentAsInteger(HSQUIRRELVM v, SQInteger index);

// True when the value at `index` is an integer or a float.
bool IsNumber(HSQUIRRELVM v, SQInteger index);

}  // namespace sqstdlib
