// idle_vm_size: how much memory one VM holds, bare and with the libraries and an idle script:
// the growth of glibc's allocated bytes (mallinfo2, heap and mmapped blocks), and of the pages
// actually resident (reserved but untouched memory costs address space, not RAM).
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#include "squirrel.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// A gamemode that loaded and now waits for callbacks.
constexpr const char* kIdleScript = R"(
local players = {};
function OnPlayerConnect(id) { players[id] <- true; return 1; }
function OnPlayerDisconnect(id) { delete players[id]; return 1; }
)";

struct Usage {
    long long allocated;
    long long resident;
};

Usage Measure() {
    struct mallinfo2 info = mallinfo2();
    long long residentPages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long long sizePages = 0;
        if (std::fscanf(statm, "%lld %lld", &sizePages, &residentPages) != 2) residentPages = 0;
        std::fclose(statm);
    }
    return {static_cast<long long>(info.uordblks + info.hblkhd), residentPages * sysconf(_SC_PAGESIZE)};
}

void Report(const char* what, const Usage& start, const Usage& now) {
    std::printf("%-46s %9lld bytes allocated, %9lld bytes resident\n", what, now.allocated - start.allocated,
                now.resident - start.resident);
}

void Print(HSQUIRRELVM, const SQChar*, ...) {}

}  // namespace

int main() {
    Measure();  // the first call sets up stdio; keep that out of the figures
    Usage start = Measure();
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, Print);
    Usage bare = Measure();

    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_systemlib(v);
    sq_pop(v, 1);
    Usage withLibraries = Measure();

    if (SQ_FAILED(sq_compilebuffer(v, kIdleScript, static_cast<SQInteger>(std::strlen(kIdleScript)), "idle", SQTrue))) {
        std::fprintf(stderr, "idle script failed to compile\n");
        return 1;
    }
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) {
        std::fprintf(stderr, "idle script failed to run\n");
        return 1;
    }
    sq_pop(v, 1);
    sq_collectgarbage(v);
    Usage idle = Measure();

    sq_close(v);
    Usage closed = Measure();

    Report("vm after sq_open:", start, bare);
    Report("vm with string, math and system libraries:", start, withLibraries);
    Report("vm with the libraries and an idle script:", start, idle);
    Report("left after sq_close:", start, closed);
    return 0;
}
