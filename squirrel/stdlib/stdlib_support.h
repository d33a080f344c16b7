// stdlib_support.h: small helpers the standard libraries share (registration, numeric arguments).
#pragma once

#include "squirrel.h"

#include <span>

namespace sqstdlib {

// Creates each function as a native closure with its parameter check and name, and adds it as a
// slot of the table (or class) at `tableIndex`.
SQRESULT RegisterFunctions(HSQUIRRELVM v, SQInteger tableIndex, std::span<const SQRegFunction> functions);

// Reads an integer or float argument as a float / as an integer (floats truncate toward zero and
// clamp to the integer range; NaN reads as 0). The caller has checked that the value is numeric.
SQFloat ArgumentAsFloat(HSQUIRRELVM v, SQInteger index);
SQInteger ArgumentAsInteger(HSQUIRRELVM v, SQInteger index);

// True when the value at `index` is an integer or a float.
bool IsNumber(HSQUIRRELVM v, SQInteger index);

}  // namespace sqstdlib
