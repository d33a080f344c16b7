// compile_fuzzer.cpp - any text given to the compiler yields a function or a compile error, never a crash or hang.
#include "fuzz_input.h"
#include "squirrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HSQUIRRELVM v = sq_open(1024);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), (SQInteger)size, "fuzz", SQFalse)))
        sq_pop(v, 1);
    sq_close(v);
    return 0;
}
