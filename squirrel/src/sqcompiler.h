// sqcompiler.h - single-pass compiler from script text to a function prototype.
#pragma once

#include <string>

#include "sqvm.h"

// Compiles a whole script; on success 'out' holds a closure of the main function. On failure the
// error is in v->lasterror and, when raiseerror is set, reported to the compiler error handler.
bool sq_compilescript(SQVM* v, std::string source, const char* sourcename, bool raiseerror, Value& out);
