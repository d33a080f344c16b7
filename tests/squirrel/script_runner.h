// script_runner.h - runs a script in a fresh VM with the standard error handlers and captures print output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>

#include "sqstdaux.h"
#include "squirrel.h"

namespace sqtest {

inline void capturePrint(HSQUIRRELVM v, const SQChar* format, ...) {
    auto* out = static_cast<std::string*>(sq_getforeignptr(v));
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (out && n > 0) out->append(buf, (size_t)std::min<int>(n, (int)sizeof buf - 1));
}

// A VM that prints into `output`; closed on destruction.
class TestVM {
public:
    TestVM() : v_(sq_open(1024)) {
        sq_setforeignptr(v_, &output);
        sq_setprintfunc(v_, capturePrint);
        sqstd_seterrorhandlers(v_);
    }
    ~TestVM() { sq_close(v_); }
    TestVM(const TestVM&) = delete;
    TestVM& operator=(const TestVM&) = delete;
    HSQUIRRELVM vm() const { return v_; }

    // Compiles and runs `source` as "test.nut" with the root table as 'this'. False on any failure.
    bool run(const std::string& source) {
        SQInteger top = sq_gettop(v_);
        bool ok = SQ_SUCCEEDED(sq_compilebuffer(v_, source.data(), (SQInteger)source.size(), "test.nut", SQTrue));
        if (ok) {
            sq_pushroottable(v_);
            ok = SQ_SUCCEEDED(sq_call(v_, 1, SQFalse, SQTrue));
        }
        sq_settop(v_, top);
        return ok;
    }
    std::string lastError() {
        sq_getlasterror(v_);
        const SQChar* s = nullptr;
        std::string r = SQ_SUCCEEDED(sq_getstring(v_, -1, &s)) ? s : "<not a string>";
        sq_pop(v_, 1);
        return r;
    }

    std::string output;

private:
    HSQUIRRELVM v_;
};

// Output of a script run in a fresh VM (print output plus any error-handler output).
inline std::string runScript(const std::string& source) {
    TestVM vm;
    vm.run(source);
    return vm.output;
}

struct ScriptCase {
    const char* name;
    const char* source;
    const char* expected;
};
inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

}  // namespace sqtest
