// Ownership table: handles, owners, access checks, the module limit and
// handle types.
#include <gtest/gtest.h>

#include <memory>

#include "console/handle_table.h"

namespace {

// Handler that does nothing, for commands whose behaviour does not matter.
void Nothing(ConsoleRegistry*, std::uint8_t) {}

// Collects printed messages so the module-limit message can be checked.
class HandleTableTest : public ::testing::Test {
protected:
    HandleTableTest() {
        registry.SetPrintHook([this](std::string_view text) { printed.emplace_back(text); });
    }
    // Registers an unbounded Int variable with default 0 under the given name.
    ConVar* Var(const std::string& name) {
        return registry.RegisterIntConVar(name, 0, "", 0, false, 0, false, 0);
    }

    ConsoleRegistry registry;
    // Declared after registry, so it is built after it and destroyed before it.
    HandleTable table{registry};
    std::vector<std::string> printed;
};

// Module indices for two scripts. Module 0 is also accepted below, while 26, -1 and -3 are
// refused.
constexpr ModuleIndex kScriptA = 1;
constexpr ModuleIndex kScriptB = 2;

// Handles are numbered from 0 in registration order. Refused are: a null symbol, modules 26 and
// -1, unknown type 9, a variable under the command type, and a symbol already held under another
// type. Registering the same symbol again adds an owner to its slot rather than a new slot, so
// liveCount stays 1.
TEST_F(HandleTableTest, RegistrationChecksAndHandleNumbers) {
    ConVar* a = Var("a");
    ConCommand* cmd = registry.RegisterConCommand(Nothing, "cmd", "", 0);
    EXPECT_EQ(table.RegisterHandle(0, kConVarHandleType, a), 0);
    EXPECT_EQ(table.RegisterHandle(0, kConCommandHandleType, cmd), 1);

    EXPECT_EQ(table.RegisterHandle(0, kConVarHandleType, nullptr), kNoHandle);
    EXPECT_EQ(table.RegisterHandle(26, kConVarHandleType, Var("b")), kNoHandle);
    EXPECT_EQ(table.RegisterHandle(-1, kConVarHandleType, Var("c")), kNoHandle);
    EXPECT_EQ(table.RegisterHandle(0, 9, Var("d")), kNoHandle);                     // no such type
    EXPECT_EQ(table.RegisterHandle(0, kConCommandHandleType, Var("e")), kNoHandle);  // wrong kind
    EXPECT_EQ(table.RegisterHandle(0, kConCommandHandleType, a), kNoHandle);  // other type
    // The same symbol again: another owner of the same slot.
    EXPECT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, a), 0);
    EXPECT_EQ(table.OwnersOf(0), (std::vector<ModuleIndex>{0, kScriptA}));
    EXPECT_EQ(table.ModuleHandleCount(kScriptA), 1);
    EXPECT_EQ(table.Type(kConVarHandleType)->liveCount, 1);
}

// FindConVar matches the exact, case-sensitive name and returns the existing handle. Afterwards
// module B can read it even after A is released. Releasing the last owner removes the variable
// from the console and empties the slot.
TEST_F(HandleTableTest, FoundVariableLivesUntilEveryOwnerIsReleased) {
    ConVar* created = Var("score_limit");
    const SymbolHandle handle = table.RegisterHandle(kScriptA, kConVarHandleType, created);
    EXPECT_EQ(table.FindConVar("score_limit", kScriptB), handle);
    EXPECT_EQ(table.FindConVar("Score_limit", kScriptB), kNoHandle);
    EXPECT_EQ(table.FindConVar("score_limit", 26), kNoHandle);

    table.ReleaseModule(kScriptA);
    EXPECT_TRUE(registry.HasName("score_limit"));
    EXPECT_EQ(table.GetConVarInt(handle, kScriptB), 0);
    EXPECT_EQ(table.GetConVarInt(handle, kScriptA), std::nullopt);

    table.ReleaseModule(kScriptB);
    EXPECT_FALSE(registry.HasName("score_limit"));
    EXPECT_EQ(table.SymbolAt(handle), nullptr);
    EXPECT_EQ(table.Type(kConVarHandleType)->liveCount, 0);
    // The lowest free slot is reused.
    EXPECT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, Var("next")), handle);
}

// Releasing A removes only A's command from the shared name; the name goes only when B, the last
// owner, is released.
TEST_F(HandleTableTest, ReleasedCommandLeavesTheConsoleButOthersUnderItsNameStay) {
    ConCommand* mine = registry.RegisterConCommand(Nothing, "shared", "", 0);
    ConCommand* theirs = registry.RegisterConCommand(Nothing, "shared", "", 0);
    table.RegisterHandle(kScriptA, kConCommandHandleType, mine);
    table.RegisterHandle(kScriptB, kConCommandHandleType, theirs);
    table.ReleaseModule(kScriptA);
    ASSERT_TRUE(registry.HasName("shared"));
    EXPECT_EQ(registry.Entry(*registry.FindEntry("shared")).CommandCount(), 1u);
    table.ReleaseModule(kScriptB);
    EXPECT_FALSE(registry.HasName("shared"));
}

// Each access is refused for one reason: a module that does not own the handle, a command handle,
// handles 99 and -1 outside the table, or invalid modules 26 and -3. Every getter returns empty
// and every setter returns false.
TEST_F(HandleTableTest, AccessNeedsAnOwnedVariableHandle) {
    const SymbolHandle var = table.RegisterHandle(kScriptA, kConVarHandleType, Var("v"));
    const SymbolHandle cmd = table.RegisterHandle(
        kScriptA, kConCommandHandleType, registry.RegisterConCommand(Nothing, "c", "", 0));
    struct Access {
        SymbolHandle handle;
        ModuleIndex module;
    };
    for (const Access& a : {Access{var, kScriptB}, Access{cmd, kScriptA}, Access{99, kScriptA},
                            Access{-1, kScriptA}, Access{var, 26}, Access{var, -3}}) {
        EXPECT_FALSE(table.ResetConVar(a.handle, a.module));
        EXPECT_FALSE(table.GetConVarName(a.handle, a.module).has_value());
        EXPECT_FALSE(table.GetConVarInt(a.handle, a.module).has_value());
        EXPECT_FALSE(table.GetConVarString(a.handle, a.module).has_value());
        EXPECT_FALSE(table.GetConVarFlags(a.handle, a.module).has_value());
        EXPECT_FALSE(table.SetConVarInt(a.handle, a.module, 1));
        EXPECT_FALSE(table.SetConVarString(a.handle, a.module, "x"));
        EXPECT_FALSE(table.SetConVarFlags(a.handle, a.module, 1));
        EXPECT_FALSE(table.SetConVarBoundInt(a.handle, a.module, 0, true, 0));
    }
    EXPECT_EQ(table.GetConVarName(var, kScriptA), "v");
}

// For the Float variable, the int getter and GetConVarBoundInt return nothing, the string getter
// formats 1.5 as "1.500000", and the unset minimum reads as empty. For the Int variable, getting a
// bound with any which other than 0 gives the maximum. Setting with which 7 returns true but
// leaves the maximum at 10. SetInt 50 then clamps to 10, and Reset brings back the default 5.
TEST_F(HandleTableTest, TypedGettersAndBounds) {
    ConVar* f = registry.RegisterFloatConVar("f", 1.5f, "", 0, false, 0, true, 9.0f);
    ConVar* i = registry.RegisterIntConVar("i", 5, "", 0, true, 1, true, 10);
    const SymbolHandle fh = table.RegisterHandle(kScriptA, kConVarHandleType, f);
    const SymbolHandle ih = table.RegisterHandle(kScriptA, kConVarHandleType, i);

    EXPECT_EQ(table.GetConVarInt(fh, kScriptA), std::nullopt);
    EXPECT_EQ(table.GetConVarFloat(fh, kScriptA), 1.5f);
    EXPECT_EQ(table.GetConVarString(fh, kScriptA), "1.500000");
    EXPECT_EQ(table.GetConVarBoundFloat(fh, kScriptA, 0), std::nullopt);
    EXPECT_EQ(table.GetConVarBoundFloat(fh, kScriptA, 1), 9.0f);
    EXPECT_EQ(table.GetConVarBoundInt(fh, kScriptA, 1), std::nullopt);

    EXPECT_EQ(table.GetConVarBoundInt(ih, kScriptA, 7), 10);  // any other which: maximum
    EXPECT_TRUE(table.SetConVarBoundInt(ih, kScriptA, 7, true, 2));
    EXPECT_EQ(table.GetConVarBoundInt(ih, kScriptA, 1), 10);
    EXPECT_FALSE(table.SetConVarFloat(ih, kScriptA, 2.5f));
    EXPECT_TRUE(table.SetConVarInt(ih, kScriptA, 50));
    EXPECT_EQ(table.GetConVarInt(ih, kScriptA), 10);
    EXPECT_TRUE(table.SetConVarFlags(ih, kScriptA, 0x40));
    EXPECT_EQ(table.GetConVarFlags(ih, kScriptA), 0x40);
    EXPECT_TRUE(table.ResetConVar(ih, kScriptA));
    EXPECT_EQ(table.GetConVarInt(ih, kScriptA), 5);
}

// Module A fills every slot up to kModuleLimit. One more registration must unload it.
TEST_F(HandleTableTest, ModuleLimitReleasesTheModule) {
    // Two symbols in the console (one shared with another module), the rest
    // stand-alone symbols to keep the test quick.
    ConVar* own = Var("own_var");
    ConVar* shared = Var("shared_var");
    ASSERT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, own), 0);
    ASSERT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, shared), 1);
    ASSERT_EQ(table.FindConVar("shared_var", kScriptB), 1);

    // Built directly rather than registered in the console; the vector owns them.
    std::vector<std::unique_ptr<ConVar>> filler;
    // Fills slots 2 through kModuleLimit - 1, so module A holds exactly kModuleLimit handles.
    for (int n = 2; n < HandleTable::kModuleLimit; ++n) {
        filler.push_back(std::make_unique<ConVar>(registry, "filler", 0, "", 0, ConVarBound{},
                                                  ConVarBound{}));
        ASSERT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, filler.back().get()), n);
    }
    EXPECT_EQ(table.ModuleHandleCount(kScriptA), HandleTable::kModuleLimit);
    printed.clear();

    // Going over the limit refuses the handle, prints the message once, and releases all of module
    // A's handles. own_var leaves the console, shared_var stays with B as its only owner, and slot
    // 0 becomes free for reuse.
    EXPECT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, Var("one_too_many")), kNoHandle);
    EXPECT_EQ(printed, std::vector<std::string>{"MEMORY LEAK IN MODULE 1. Unloading."});
    EXPECT_EQ(table.ModuleHandleCount(kScriptA), 0);
    EXPECT_FALSE(registry.HasName("own_var"));
    EXPECT_TRUE(registry.HasName("shared_var"));
    EXPECT_EQ(table.OwnersOf(1), std::vector<ModuleIndex>{kScriptB});
    // The module can own handles again.
    EXPECT_EQ(table.RegisterHandle(kScriptA, kConVarHandleType, Var("fresh")), 0);
}

// The two built-in types cannot be freed by a plugin or by kBuiltInOwner. Plugin types are
// numbered from 2. A type cannot be freed while it has a live handle, or by a plugin other than
// the one that allocated it. After the module is released, FreePluginHandleTypes removes the type
// and its number can be allocated again.
TEST_F(HandleTableTest, PluginHandleTypes) {
    constexpr std::uint8_t kPlugin = 3;
    for (std::uint16_t builtIn : {kConVarHandleType, kConCommandHandleType}) {
        EXPECT_FALSE(table.FreeHandleType(builtIn, kPlugin));
        EXPECT_FALSE(table.FreeHandleType(builtIn, HandleType::kBuiltInOwner));
    }
    const auto type = table.AllocHandleType(kPlugin);
    ASSERT_EQ(type, 2);
    EXPECT_EQ(table.AllocHandleType(kPlugin + 1), 3);

    // A variable on the stack, not registered in the console, used as an opaque symbol for the
    // plugin type.
    ConVar block(registry, "opaque", 0, "", 0, ConVarBound{}, ConVarBound{});
    // A plugin's module index is kFirstPluginModule plus its plugin number.
    const ModuleIndex module = kFirstPluginModule + kPlugin;
    ASSERT_NE(table.RegisterHandle(module, *type, &block), kNoHandle);
    EXPECT_FALSE(table.FreeHandleType(*type, kPlugin));      // live handle
    EXPECT_FALSE(table.FreeHandleType(*type, kPlugin + 1));  // not its owner
    table.ReleaseModule(module);
    table.FreePluginHandleTypes(kPlugin);
    EXPECT_EQ(table.Type(*type), nullptr);
    EXPECT_EQ(table.AllocHandleType(kPlugin), 2);  // lowest free number again
}

}  // namespace
