// sqstdmath.cpp: the math library, thin wrappers over the C runtime's functions.
#include "sqstdmath.h"

#include "stdlib_support.h"

#include <cmath>
#include <cstdlib>

namespace {

using sqstdlib::ArgumentAsFloat;
using sqstdlib::ArgumentAsInteger;

template <double (*Function)(double)>
SQInteger Unary(HSQUIRRELVM v) {
    // Index 1 is `this`; the number at index 2 is taken as a float and the result is pushed as
    // SQFloat.
    sq_pushfloat(v, static_cast<SQFloat>(Function(ArgumentAsFloat(v, 2))));
    return 1;
}

template <double (*Function)(double, double)>
SQInteger Binary(HSQUIRRELVM v) {
    sq_pushfloat(v, static_cast<SQFloat>(Function(ArgumentAsFloat(v, 2), ArgumentAsFloat(v, 3))));
    return 1;
}

// Named wrappers: taking the address of a standard library function is not portable.
double Sqrt(double x) { return std::sqrt(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Fabs(double x) { return std::fabs(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Pow(double x, double y) { return std::pow(x, y); }

SQInteger Abs(HSQUIRRELVM v) {
    SQInteger n = ArgumentAsInteger(v, 2);
    // Negating the most negative integer overflows; unsigned arithmetic wraps it onto itself.
    sq_pushinteger(v, n < 0 ? static_cast<SQInteger>(0ULL - static_cast<SQUnsignedInteger>(n)) : n);
    return 1;
}

SQInteger Rand(HSQUIRRELVM v) {
    // Yields a value in [0, RAND_MAX] from the C runtime's generator, whose state is shared with
    // any other std::rand caller in the process.
    sq_pushinteger(v, std::rand());
    return 1;
}

SQInteger Srand(HSQUIRRELVM v) {
    // The seed is converted to unsigned, so values outside its range wrap.
    std::srand(static_cast<unsigned>(ArgumentAsInteger(v, 2)));
    return 0;
}

// Each typemask starts with '.' for any `this`, then 'n' for each numeric argument; rand takes
// only `this` and has no mask.
constexpr SQRegFunction kMathFunctions[] = {
    {"sqrt", Unary<Sqrt>, 2, ".n"},
    {"sin", Unary<Sin>, 2, ".n"},
    {"cos", Unary<Cos>, 2, ".n"},
    {"asin", Unary<Asin>, 2, ".n"},
    {"acos", Unary<Acos>, 2, ".n"},
    {"log", Unary<Log>, 2, ".n"},
    {"log10", Unary<Log10>, 2, ".n"},
    {"tan", Unary<Tan>, 2, ".n"},
    {"atan", Unary<Atan>, 2, ".n"},
    {"atan2", Binary<Atan2>, 3, ".nn"},
    {"pow", Binary<Pow>, 3, ".nn"},
    {"floor", Unary<Floor>, 2, ".n"},
    {"ceil", Unary<Ceil>, 2, ".n"},
    {"exp", Unary<Exp>, 2, ".n"},
    {"fabs", Unary<Fabs>, 2, ".n"},
    {"abs", Abs, 2, ".n"},
    {"rand", Rand, 1, nullptr},
    {"srand", Srand, 2, ".n"},
};

}  // namespace

extern "C" SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
    sqstdlib::StackTopGuard guard(v);
    // Fills the table at the stack top, then adds RAND_MAX and PI as plain slots of the same
    // table.
    if (SQ_FAILED(sqstdlib::RegisterFunctions(v, -1, kMathFunctions))) return SQ_ERROR;
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, RAND_MAX);
    if (SQ_FAILED(sq_newslot(v, -3, SQFalse))) return SQ_ERROR;
    sq_pushstring(v, "PI", -1);
    // Narrowed to SQFloat, so a build with single-precision floats keeps fewer digits.
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    return sq_newslot(v, -3, SQFalse);
}
