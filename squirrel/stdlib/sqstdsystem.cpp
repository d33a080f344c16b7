// sqstdsystem.cpp: the system library (environment, commands, clocks, dates, files).
#include "sqstdsystem.h"

#include "stdlib_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// When the variable is unset nothing is returned, so the script gets null.
SQInteger GetEnv(HSQUIRRELVM v) {
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    if (const char* value = std::getenv(name)) {
        sq_pushstring(v, value, -1);
        return 1;
    }
    return 0;
}

SQInteger System(HSQUIRRELVM v) {
    const SQChar* command = nullptr;
    sq_getstring(v, 2, &command);
    // The value of std::system is passed through unchanged; its meaning depends on the platform.
    sq_pushinteger(v, std::system(command));
    return 1;
}

SQInteger Clock(HSQUIRRELVM v) {
    // Processor time used by the program, in seconds, not wall-clock time.
    sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
    return 1;
}

SQInteger Time(HSQUIRRELVM v) {
    // The raw time_t value converted to an integer.
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

SQInteger Remove(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    // Throws on failure; on success nothing is returned.
    if (std::remove(path) != 0) return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger Rename(HSQUIRRELVM v) {
    const SQChar* from = nullptr;
    const SQChar* to = nullptr;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (std::rename(from, to) != 0) return sq_throwerror(v, "rename() failed");
    return 0;
}

// Expects the table on top; after sq_newslot pops the key and value, the table is on top again.
void SetIntegerSlot(HSQUIRRELVM v, const char* name, SQInteger value) {
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

// date([time], [format]): format is 'l' (local time, the default) or 'u' (UTC).
SQInteger Date(HSQUIRRELVM v) {
    std::time_t when = std::time(nullptr);
    SQInteger format = 'l';
    SQInteger top = sq_gettop(v);
    // Both arguments are read as integers, so float arguments truncate; the format is a character
    // code such as 'u'.
    if (top >= 2) when = static_cast<std::time_t>(sqstdlib::ArgumentAsInteger(v, 2));
    if (top >= 3) format = sqstdlib::ArgumentAsInteger(v, 3);
    if (format != 'l' && format != 'u') return sq_throwerror(v, "invalid format");
    std::tm parts{};
    // The reentrant POSIX variants fill the caller's `parts` instead of a shared static buffer.
    bool ok = format == 'u' ? gmtime_r(&when, &parts) != nullptr : localtime_r(&when, &parts) != nullptr;
    if (!ok) return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    SetIntegerSlot(v, "sec", parts.tm_sec);
    SetIntegerSlot(v, "min", parts.tm_min);
    SetIntegerSlot(v, "hour", parts.tm_hour);
    SetIntegerSlot(v, "day", parts.tm_mday);
    // tm_mon counts from 0 for January, tm_mday from 1 and tm_yday from 0, and tm_year counts from
    // 1900, hence the addition below.
    SetIntegerSlot(v, "month", parts.tm_mon);
    SetIntegerSlot(v, "year", parts.tm_year + 1900LL);
    SetIntegerSlot(v, "wday", parts.tm_wday);
    SetIntegerSlot(v, "yday", parts.tm_yday);
    return 1;
}

// date takes -1 with ".nn": at least `this`, then up to two numbers. A null type mask skips type
// checks.
constexpr SQRegFunction kSystemFunctions[] = {
    {"getenv", GetEnv, 2, ".s"},
    {"system", System, 2, ".s"},
    {"clock", Clock, 1, nullptr},
    {"time", Time, 1, nullptr},
    {"date", Date, -1, ".nn"},
    {"remove", Remove, 2, ".s"},
    {"rename", Rename, 3, ".ss"},
};

}  // namespace

extern "C" SQRESULT sqstd_register_systemlib(HSQUIRRELVM v) {
    return sqstdlib::RegisterFunctions(v, -1, kSystemFunctions);
}
