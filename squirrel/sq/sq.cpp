// sq - the standalone Squirrel interpreter: `sq file.nut [args...]`.
#include <cstdarg>
#include <cstdio>

#include "sqstdaux.h"
#include "sqstdio.h"
#include "squirrel.h"
#ifdef SQ_HAVE_STDLIB
#include "sqstdblob.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#endif

namespace {

// Matches the print-function signature the VM calls; the VM handle is ignored and the format and
// its arguments go straight to vfprintf on stdout.
void printToStdout(HSQUIRRELVM, const SQChar* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
}

// Pushes the last error, prints it only if it is a string, then pops it again; the 1 it returns
// becomes the process exit status.
int reportError(HSQUIRRELVM v) {
    const SQChar* err = nullptr;
    sq_getlasterror(v);
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &err))) printf("Error [%s]\n", err);
    sq_pop(v, 1);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: sq <file.nut> [args...]\n");
        return 2;
    }
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, printToStdout);
    sq_pushroottable(v);
#ifdef SQ_HAVE_STDLIB
    sqstd_register_bloblib(v);  // before io: files are streams like blobs
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
#endif
    sqstd_seterrorhandlers(v);
    int status = 0;
    if (SQ_SUCCEEDED(sqstd_loadfile(v, argv[1], SQTrue))) {
        sq_pushroottable(v);
        for (int i = 2; i < argc; ++i) sq_pushstring(v, argv[i], -1);
        // The count includes the root table pushed as 'this'. For `sq a.nut x y`, argc is 4, so 3
        // parameters go to the call: the root table, "x" and "y".
        if (SQ_FAILED(sq_call(v, argc - 1, SQFalse, SQTrue))) status = reportError(v);
    } else {
        status = reportError(v);
    }
    // Script output goes through stdout's buffer, so it is flushed before the VM is torn down.
    fflush(stdout);
    sq_close(v);
    return status;
}
