// Console variables: typed values, defaults, bounds and change callbacks.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "console_registry.h"
#include "text_format.h"

namespace {

// What a change callback receives for a value: the float, the integer, or the
// first byte of the text.
const void* ValuePointer(const ConVarValue& value) {
    // For a string the pointer is into the text held by `value`, so it stays valid only while that
    // value lives; Store keeps both of its copies alive across every callback call.
    return std::visit(
        [](const auto& held) -> const void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::string>) {
                return held.c_str();
            } else {
                return &held;
            }
        },
        value);
}

// Floats go through "%f", so 0.5 reads "0.500000"; integers use "%d"; strings are returned as
// held.
std::string ValueText(const ConVarValue& value) {
    switch (TypeOf(value)) {
        case ConVarType::Float: return FormatText("%f", static_cast<double>(std::get<float>(value)));
        case ConVarType::Int: return FormatText("%d", std::get<std::int32_t>(value));
        case ConVarType::String: break;
    }
    return std::get<std::string>(value);
}

// Applies each enabled bound through the member pointer `field`, comparing against the original
// value both times; with minimum 0 and maximum 100, 150 becomes 100 and -3 becomes 0.
template <typename Number>
Number Clamp(Number value, const ConVarBound& minimum, const ConVarBound& maximum,
             Number ConVarBound::*field) {
    Number stored = value;
    if (minimum.enabled && value < minimum.*field) stored = minimum.*field;
    // The maximum is tested second and wins.
    if (maximum.enabled && value > maximum.*field) stored = maximum.*field;
    return stored;
}

}  // namespace

ConVar::ConVar(ConsoleRegistry& registry, std::string_view name, ConVarValue initial,
               std::string_view help, std::int32_t flags, ConVarBound minimum,
               ConVarBound maximum)
    : ConsoleSymbol(registry, SymbolKind::ConVar, name, help, flags),
      value_(initial),
      default_(std::move(initial)),
      minimum_(minimum),
      maximum_(maximum) {}

// Refuses when any bound is enabled and the setter is a string or differs from that bound's type;
// with no bound enabled every setter passes, so a setter can change the stored type, e.g.
// SetString on an integer variable.
bool ConVar::BoundsRefuse(ConVarType setterType) const {
    for (const ConVarBound* bound : {&minimum_, &maximum_}) {
        if (!bound->enabled) continue;
        if (setterType == ConVarType::String || bound->type != setterType) return true;
    }
    return false;
}

// The registry's busy scope spans both the store and all callbacks; each callback gets the old and
// new type with a pointer to each value.
void ConVar::Store(ConVarValue newValue) {
    ConsoleRegistry::BusyScope busy(Registry());
    const ConVarValue oldValue = std::exchange(value_, std::move(newValue));
    if (callbacks_.empty()) return;
    // Callbacks may change the variable or the callback list; they all see the
    // same two copies.
    const ConVarValue storedValue = value_;
    // Iterating a copy lets a callback add callbacks safely; one added during the loop first runs
    // on the next store.
    const std::vector<ConVarChangeCallback> callbacks = callbacks_;
    for (ConVarChangeCallback callback : callbacks) {
        callback(this, TypeOf(oldValue), ValuePointer(oldValue), TypeOf(storedValue),
                 ValuePointer(storedValue));
    }
}

bool ConVar::SetFloat(float value) {
    // An equal value of the same type counts as success without storing, so no callback runs.
    if (ValueType() == ConVarType::Float && std::get<float>(value_) == value) return true;
    if (BoundsRefuse(ConVarType::Float)) return false;
    Store(Clamp(value, minimum_, maximum_, &ConVarBound::floatValue));
    return true;
}

bool ConVar::SetInt(std::int32_t value) {
    if (ValueType() == ConVarType::Int && std::get<std::int32_t>(value_) == value) return true;
    if (BoundsRefuse(ConVarType::Int)) return false;
    Store(Clamp(value, minimum_, maximum_, &ConVarBound::intValue));
    return true;
}

bool ConVar::SetString(std::string_view value) {
    if (ValueType() == ConVarType::String && std::get<std::string>(value_) == value) return true;
    if (BoundsRefuse(ConVarType::String)) return false;
    Store(std::string(value));
    return true;
}

// Assigns directly: no clamping, no callbacks, no busy scope, and the value takes the default's
// type again.
void ConVar::Reset() { value_ = default_; }

// A bound whose type differs from the default fails; any `which` other than 0 or 1 succeeds
// without change. With default 5, a minimum of 7 or a maximum of 3 is refused.
bool ConVar::SetBound(int which, bool enable, ConVarBound bound) {
    if (DefaultType() != bound.type) return false;
    if (which != 0 && which != 1) return true;
    ConVarBound& target = which == 0 ? minimum_ : maximum_;
    if (!enable) {
        target.enabled = false;
        return true;
    }
    const bool isFloat = bound.type == ConVarType::Float;
    const bool belowDefault = isFloat ? bound.floatValue < std::get<float>(default_)
                                      : bound.intValue < std::get<std::int32_t>(default_);
    const bool aboveDefault = isFloat ? bound.floatValue > std::get<float>(default_)
                                      : bound.intValue > std::get<std::int32_t>(default_);
    if ((which == 0 && aboveDefault) || (which == 1 && belowDefault)) return false;

    bound.enabled = true;
    target = bound;
    // The value's type differs from the default's only after an unbounded setter changed it;
    // resetting is used then because clamping needs matching types.
    if (ValueType() != DefaultType()) {
        Reset();
        return true;
    }
    // Pull the value into the new bound only; no callback runs.
    const ConVarBound none;
    // Only the bound just set is applied: with a new maximum of 10, a value of 12 becomes 10 and
    // the existing minimum is not rechecked.
    const ConVarBound& newMinimum = which == 0 ? target : none;
    const ConVarBound& newMaximum = which == 1 ? target : none;
    if (isFloat) {
        value_ = Clamp(std::get<float>(value_), newMinimum, newMaximum, &ConVarBound::floatValue);
    } else {
        value_ = Clamp(std::get<std::int32_t>(value_), newMinimum, newMaximum,
                       &ConVarBound::intValue);
    }
    return true;
}

bool ConVar::SetBoundFloat(int which, bool enable, float value) {
    // The leading `true` is overwritten by SetBound; when `enable` is false the value is ignored.
    return SetBound(which, enable, ConVarBound{true, ConVarType::Float, value, 0});
}

bool ConVar::SetBoundInt(int which, bool enable, std::int32_t value) {
    return SetBound(which, enable, ConVarBound{true, ConVarType::Int, 0.0f, value});
}

bool ConVar::AddChangeCallback(ConVarChangeCallback callback) {
    // A duplicate returns true without being added again, so each callback runs at most once per
    // store.
    if (callback == nullptr || callbacks_.size() >= kCallbackLimit) return false;
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) return true;
    callbacks_.push_back(callback);
    return true;
}

std::string ConVar::ValueAsText() const { return ValueText(value_); }

std::string ConVar::DefaultAsText() const { return ValueText(default_); }
