// Console variable values: type refusals, clamping, change callbacks, reset and
// bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "console/console_registry.h"

namespace {

// One recorded callback call: the type and text of the value before and after. The defaulted
// equality lets a whole expected sequence be checked with one EXPECT_EQ.
struct Change {
    ConVarType oldType;
    std::string oldValue;
    ConVarType newType;
    std::string newValue;
    bool operator==(const Change&) const = default;
};

// Turns a callback's untyped value pointer into text, chosen by the type it is tagged with. Floats
// go through std::to_string, so 1.5f reads "1.500000", the same text ValueAsText gives below. An
// enum value not listed yields an empty string.
std::string ValueText(ConVarType type, const void* value) {
    switch (type) {
        case ConVarType::Float: return std::to_string(*static_cast<const float*>(value));
        case ConVarType::Int: return std::to_string(*static_cast<const std::int32_t*>(value));
        case ConVarType::String: return static_cast<const char*>(value);
    }
    return {};
}

// Shared by every test in this file. RecordChange appends to it, and each fixture constructor and
// bound case clears it first, so a test sees only its own changes.
std::vector<Change> gChanges;

// Matches the change-callback signature: variable, old type and value, new type and value. The
// variable pointer is not used here.
void RecordChange(ConVar*, ConVarType oldType, const void* oldValue, ConVarType newType,
                  const void* newValue) {
    gChanges.push_back(
        {oldType, ValueText(oldType, oldValue), newType, ValueText(newType, newValue)});
}

class ConVarTest : public ::testing::Test {
protected:
    // sv_port is bounded to 0..65535 with default 7777, and free is unbounded with default 4.
    // Callbacks are added only after registration, so creating the variables records nothing.
    ConVarTest() {
        gChanges.clear();
        port = registry.RegisterIntConVar("sv_port", 7777, "", 0, true, 0, true, 65535);
        port->AddChangeCallback(RecordChange);
        free = registry.RegisterIntConVar("free", 4, "", 0, false, 0, false, 0);
        free->AddChangeCallback(RecordChange);
    }
    ConsoleRegistry registry;
    ConVar* port = nullptr;
    ConVar* free = nullptr;
};

// 70000 clamps to 65535 and records 7777→65535. The float and string setters return false on this
// bounded Int variable and record nothing. -3 clamps to 0 and makes the second record.
TEST_F(ConVarTest, BoundedIntegerClampsAndRefusesOtherTypes) {
    EXPECT_TRUE(port->SetInt(70000));
    EXPECT_EQ(std::get<std::int32_t>(port->Value()), 65535);
    EXPECT_EQ(gChanges, (std::vector<Change>{{ConVarType::Int, "7777", ConVarType::Int, "65535"}}));

    EXPECT_FALSE(port->SetFloat(1.5f));
    EXPECT_FALSE(port->SetString("abc"));
    EXPECT_TRUE(port->SetInt(-3));
    EXPECT_EQ(std::get<std::int32_t>(port->Value()), 0);
    EXPECT_EQ(gChanges.size(), 2u);
}

// Setting 7777 while the value is already 7777 records nothing. Once the value is 65535, setting
// 90000 clamps back to 65535 and still records a change whose old and new values are equal.
TEST_F(ConVarTest, UnchangedValueRunsNoCallbackButAClampedRepeatDoes) {
    EXPECT_TRUE(port->SetInt(7777));
    EXPECT_TRUE(gChanges.empty());
    port->SetInt(65535);
    gChanges.clear();
    EXPECT_TRUE(port->SetInt(90000));
    EXPECT_EQ(gChanges,
              (std::vector<Change>{{ConVarType::Int, "65535", ConVarType::Int, "65535"}}));
}

// Without bounds, each setter replaces the stored type while the default keeps its own type. Reset
// brings back the default's type and value and runs no callback.
TEST_F(ConVarTest, UnboundedVariableFollowsTheTypeOfTheLastValue) {
    EXPECT_TRUE(free->SetString("abc"));
    EXPECT_EQ(free->ValueType(), ConVarType::String);
    EXPECT_EQ(free->DefaultType(), ConVarType::Int);
    EXPECT_TRUE(free->SetFloat(1.5f));
    EXPECT_EQ(free->ValueAsText(), "1.500000");
    EXPECT_EQ(gChanges, (std::vector<Change>{
                            {ConVarType::Int, "4", ConVarType::String, "abc"},
                            {ConVarType::String, "abc", ConVarType::Float, "1.500000"}}));

    gChanges.clear();
    free->Reset();
    EXPECT_EQ(free->ValueType(), ConVarType::Int);
    EXPECT_EQ(free->ValueAsText(), "4");
    EXPECT_TRUE(gChanges.empty());
}

// NaN is accepted and kept as NaN even though the variable has bounds 0..1. A later 7.0 is clamped
// to the maximum 1.0 as usual.
TEST_F(ConVarTest, NaNIsStoredUnclamped) {
    ConVar* f = registry.RegisterFloatConVar("f", 0.5f, "", 0, true, 0.0f, true, 1.0f);
    EXPECT_TRUE(f->SetFloat(std::nanf("")));
    EXPECT_TRUE(std::isnan(std::get<float>(f->Value())));
    EXPECT_TRUE(f->SetFloat(7.0f));
    EXPECT_EQ(std::get<float>(f->Value()), 1.0f);
}

// One SetBoundInt scenario: which is 0 for the minimum and 1 for the maximum, plus the value set
// beforehand and the result and value expected afterwards.
struct BoundCase {
    const char* label;
    int which;
    bool enable;
    std::int32_t bound;
    std::int32_t valueBefore;
    bool expectedResult;
    std::int32_t expectedValue;
};

// Each case gets its own registry and a variable with default 5, so cases cannot affect each
// other. The callback is added after the starting SetInt, so the final check shows that setting a
// bound runs no callback even when it moves the value. Example: minimum 3 with value 1 returns
// true and raises the value to 3. Minimum 10 is refused because the default 5 would fall below it.
TEST_F(ConVarTest, SetBoundIntAgainstDefaultAndValue) {
    const BoundCase cases[] = {
        {"minimum above default refused", 0, true, 10, 1, false, 1},
        {"minimum pulls value up", 0, true, 3, 1, true, 3},
        {"maximum below default refused", 1, true, 2, 9, false, 9},
        {"maximum pulls value down", 1, true, 6, 9, true, 6},
        {"disable", 0, false, 0, 1, true, 1},
        {"other which changes nothing", 7, true, 100, 1, true, 1},
    };
    for (const BoundCase& c : cases) {
        ConsoleRegistry own;
        ConVar* var = own.RegisterIntConVar("v", 5, "", 0, false, 0, false, 0);
        var->SetInt(c.valueBefore);
        var->AddChangeCallback(RecordChange);
        gChanges.clear();
        EXPECT_EQ(var->SetBoundInt(c.which, c.enable, c.bound), c.expectedResult) << c.label;
        EXPECT_EQ(std::get<std::int32_t>(var->Value()), c.expectedValue) << c.label;
        EXPECT_TRUE(gChanges.empty()) << c.label;
    }
    // A float bound on an Int variable is refused.
    EXPECT_FALSE(free->SetBoundFloat(0, true, 1.0f));  // integer variable
}

// free holds "abc" (String) when an integer maximum is set. The value is reset to its Int default
// 4, and from then on string values are refused because the variable is bounded.
TEST_F(ConVarTest, BoundOnValueOfOtherTypeResetsIt) {
    free->SetString("abc");
    EXPECT_TRUE(free->SetBoundInt(1, true, 10));
    EXPECT_EQ(free->ValueType(), ConVarType::Int);
    EXPECT_EQ(std::get<std::int32_t>(free->Value()), 4);
    EXPECT_FALSE(free->SetString("again"));
}

// Registration keeps the default 100 even though the maximum is 10. Only the next set is clamped,
// so 50 becomes 10.
TEST_F(ConVarTest, DefaultOutsideBoundsIsKeptUntilNextSet) {
    ConVar* var = registry.RegisterIntConVar("big", 100, "", 0, false, 0, true, 10);
    EXPECT_EQ(std::get<std::int32_t>(var->Value()), 100);
    var->SetInt(50);
    EXPECT_EQ(std::get<std::int32_t>(var->Value()), 10);
}

// Null is refused. The fixture already added RecordChange, so adding it again still leaves one
// entry, and one set records once.
TEST_F(ConVarTest, CallbackListRefusesNullAndKeepsOneOfEach) {
    EXPECT_FALSE(free->AddChangeCallback(nullptr));
    EXPECT_TRUE(free->AddChangeCallback(RecordChange));
    EXPECT_EQ(free->Callbacks().size(), 1u);
    free->SetInt(5);
    EXPECT_EQ(gChanges.size(), 1u);
}

// A callback may remove its own variable (a script releasing its module from a
// callback); the variable stays valid until the setter has returned.
ConsoleRegistry* gOwnerRegistry = nullptr;
// Callback that unregisters the variable it was called for. gOwnerRegistry must point at the
// owning registry before any setter runs this.
void UnregisterSelf(ConVar* var, ConVarType, const void*, ConVarType, const void*) {
    gOwnerRegistry->UnregisterConVar(var);
}

// UnregisterSelf is added first and removes "temp". RecordChange, added second, still runs exactly
// once, and the setter still returns true.
TEST_F(ConVarTest, CallbackRemovingItsOwnVariableIsSafe) {
    gOwnerRegistry = &registry;
    ConVar* var = registry.RegisterStringConVar("temp", "", "", 0);
    var->AddChangeCallback(UnregisterSelf);
    var->AddChangeCallback(RecordChange);
    EXPECT_TRUE(var->SetString("gone"));
    EXPECT_FALSE(registry.HasName("temp"));
    EXPECT_EQ(gChanges.size(), 1u);
}

}  // namespace
