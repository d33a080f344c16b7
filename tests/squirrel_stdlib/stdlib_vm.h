// stdlib_vm.h: a VM with the string, math, system, blob and io libraries that runs a script and keeps
// what it printed, for the standard library tests.
#pragma once

#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#include "squirrel.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>

namespace stdlib_test {

class ScriptVm {
public:
    ScriptVm() : vm_(sq_open(1024)) {
        sq_setforeignptr(vm_, &output_);
        sq_setprintfunc(vm_, &ScriptVm::Print);
        sq_pushroottable(vm_);
        sqstd_register_stringlib(vm_);
        sqstd_register_mathlib(vm_);
        sqstd_register_systemlib(vm_);
        sqstd_register_bloblib(vm_);
        sqstd_register_iolib(vm_);
        sq_pop(vm_, 1);
    }
    ~ScriptVm() { sq_close(vm_); }
    ScriptVm(const ScriptVm&) = delete;
    ScriptVm& operator=(const ScriptVm&) = delete;

    // Compiles and runs `source`; returns what it printed, or "ERROR: <message>" when it failed.
    std::string Run(const std::string& source) {
        output_.clear();
        SQInteger top = sq_gettop(vm_);
        if (SQ_FAILED(sq_compilebuffer(vm_, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQFalse))) {
            return "COMPILE ERROR: " + LastError();
        }
        sq_pushroottable(vm_);
        bool ok = SQ_SUCCEEDED(sq_call(vm_, 1, SQFalse, SQFalse));
        std::string result = ok ? output_ : output_ + "ERROR: " + LastError();
        sq_settop(vm_, top);
        return result;
    }

    HSQUIRRELVM get() const { return vm_; }

private:
    std::string LastError() {
        sq_getlasterror(vm_);
        const SQChar* text = nullptr;
        std::string message = SQ_SUCCEEDED(sq_getstring(vm_, -1, &text)) ? text : "(not a string)";
        sq_pop(vm_, 1);
        return message;
    }

    static void Print(HSQUIRRELVM v, const SQChar* format, ...) {
        auto* output = static_cast<std::string*>(sq_getforeignptr(v));
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        int size = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (size > 0) {
            std::string text(static_cast<std::size_t>(size) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), format, args);
            text.resize(static_cast<std::size_t>(size));
            *output += text;
        }
        va_end(args);
    }

    HSQUIRRELVM vm_;
    std::string output_;
};

// One script and what it must print; scripts print caught errors themselves.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* expected;
};

inline std::ostream& operator<<(std::ostream& out, const ScriptCase& c) { return out << c.name; }

}  // namespace stdlib_test
