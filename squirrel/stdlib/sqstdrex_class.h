// sqstdrex_class.h: the script-side `regexp` class of the string library.
#pragma once

#include "squirrel.h"

namespace sqstdlib {

// Adds the class `regexp` (constructor, search, match, capture, subexpcount) to the table on top
// of the stack.
SQRESULT RegisterRegexpClass(HSQUIRRELVM v);

}  // namespace sqstdlib
