// run_fuzzer.cpp - compiles and runs arbitrary programs under a step budget; errors are fine, crashes are not.
#include "fuzz_input.h"
#include "squirrel.h"
#include "sqvm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    HSQUIRRELVM v = sq_open(1024);
    v->ss->stepBudget = 20000;
    v->ss->maxStringLength = 1 << 16;
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), (SQInteger)size, "fuzz", SQFalse))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
        sq_pop(v, 1);
    }
    sq_collectgarbage(v);
    sq_close(v);
    return 0;
}
