// sqbaselib.h - the base library and the default delegates of every type.
#pragma once

#include "sqvm.h"

void sq_registerdelegates(SQVM* v);
void sq_registerbaselib(SQVM* v);
Value sq_makeweakref(SQSharedState* ss, const Value& o);
bool sq_compiletypemask(std::vector<SQInteger>& res, const SQChar* typemask);
