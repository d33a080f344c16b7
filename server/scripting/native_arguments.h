// How natives read their arguments and hand back their results.
// Arguments count from 1, not counting `this`; a missing argument or one of another kind reads
// as none, and the native then returns its failure value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <squirrel.h>

namespace native {

inline SQInteger ArgumentCount(HSQUIRRELVM vm) { return sq_gettop(vm) - 1; }

inline bool Has(HSQUIRRELVM vm, SQInteger n) { return n >= 1 && n <= ArgumentCount(vm); }

// An integer, or a float truncated toward zero (saturated for values out of range, 0 for NaN).
inline std::optional<SQInteger> Integer(HSQUIRRELVM vm, SQInteger n) {
    if (!Has(vm, n)) return std::nullopt;
    const SQObjectType type = sq_gettype(vm, n + 1);
    if (type == OT_INTEGER) {
        SQInteger value = 0;
        sq_getinteger(vm, n + 1, &value);
        return value;
    }
    if (type == OT_FLOAT) {
        SQFloat value = 0;
        sq_getfloat(vm, n + 1, &value);
        if (std::isnan(value)) return 0;
        constexpr auto kLow = static_cast<SQFloat>(std::numeric_limits<SQInteger>::min());
        if (value <= kLow) return std::numeric_limits<SQInteger>::min();
        if (value >= -kLow) return std::numeric_limits<SQInteger>::max();
        return static_cast<SQInteger>(value);
    }
    return std::nullopt;
}

// A signed 32-bit value: the low 32 bits of an integer argument.
inline std::optional<std::int32_t> Int32(HSQUIRRELVM vm, SQInteger n) {
    const auto value = Integer(vm, n);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

// A float, or an integer converted.
inline std::optional<float> Float(HSQUIRRELVM vm, SQInteger n) {
    if (!Has(vm, n)) return std::nullopt;
    const SQObjectType type = sq_gettype(vm, n + 1);
    if (type == OT_FLOAT) {
        SQFloat value = 0;
        sq_getfloat(vm, n + 1, &value);
        return value;
    }
    if (type == OT_INTEGER) {
        SQInteger value = 0;
        sq_getinteger(vm, n + 1, &value);
        return static_cast<float>(value);
    }
    return std::nullopt;
}

// Only a boolean.
inline std::optional<bool> Bool(HSQUIRRELVM vm, SQInteger n) {
    if (!Has(vm, n) || sq_gettype(vm, n + 1) != OT_BOOL) return std::nullopt;
    SQBool value = SQFalse;
    sq_getbool(vm, n + 1, &value);
    return value != SQFalse;
}

// Only a string, as a zero-terminated text (it lives while the argument is on the stack).
inline const char* Text(HSQUIRRELVM vm, SQInteger n) {
    if (!Has(vm, n) || sq_gettype(vm, n + 1) != OT_STRING) return nullptr;
    const SQChar* text = nullptr;
    if (SQ_FAILED(sq_getstring(vm, n + 1, &text))) return nullptr;
    return text;
}

// Results: each pushes one value and returns 1; Null returns 0 (no value).
inline SQInteger ReturnInteger(HSQUIRRELVM vm, SQInteger value) {
    sq_pushinteger(vm, value);
    return 1;
}
inline SQInteger ReturnFloat(HSQUIRRELVM vm, float value) {
    sq_pushfloat(vm, value);
    return 1;
}
inline SQInteger ReturnBool(HSQUIRRELVM vm, bool value) {
    sq_pushbool(vm, value ? SQTrue : SQFalse);
    return 1;
}
inline SQInteger ReturnText(HSQUIRRELVM vm, std::string_view text) {
    sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
    return 1;
}
inline SQInteger ReturnNull(HSQUIRRELVM) { return 0; }

}  // namespace native
