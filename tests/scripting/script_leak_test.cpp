// In-process checks of the script host: the heap after a thousand load/reload/unload cycles, the
// answers of OnPlayerConnect, and the VM stack after failing callbacks.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "console/console_registry.h"
#include "scripting/script_console_commands.h"
#include "scripting/script_manager.h"

namespace {

// Runs the test inside a fresh directory with filterscripts/, and unloads every script at the end.
class InProcessScripts : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string is passed by its buffer
    // and then read back as the directory name. The old working directory is saved before the
    // switch so that TearDown can return to it, and the switch makes the relative
    // "filterscripts/..." names used by the script host resolve inside this directory.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zublark-inprocess-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(directory_ / "filterscripts");
        std::filesystem::current_path(directory_);
    }
    void TearDown() override {
        // Scripts are unloaded first, while the working directory still points at the test
        // directory. The error_code overload of remove_all keeps a failed removal from throwing
        // out of TearDown.
        gScriptManager.UnloadAllFilterScripts();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte. The temporary stream is closed at the end of
        // the statement, so the file is complete before the next line loads it.
        std::ofstream(directory_ / "filterscripts" / name, std::ios::binary) << text;
    }

    std::filesystem::path directory_;
    std::filesystem::path previous_;
};

std::size_t HeapInUse() {
    // malloc_trim(0) first hands free memory back, and uordblks then counts only bytes in chunks
    // still allocated, so the two readings compare live allocations.
    malloc_trim(0);
    return mallinfo2().uordblks;
}

TEST_F(InProcessScripts, AThousandLoadReloadUnloadCyclesLeaveTheHeapWhereItWas) {
    Write("churn.nut", R"(
handle <- -1;
function OnFilterScriptInit()
{
    ::handle = CreateConVar("churn_var", 5, "churn", 0, true, 0, true, 100);
    CreateConVar("churn_text", "some text");
    FindConVar("sv_port");
    RegServerCmd("churn_cmd", "Churn", "churn command", 0);
    // Cyclic data: a table and an array that hold each other, and a closure over itself.
    local a = { name = "a" };
    local b = [a];
    a.other <- b;
    a.self <- a;
    ::keep <- a;
    ::counter <- function() { return ::counter; };
}
function Churn(argc) { SetConVarInt(handle, GetConVarInt(handle) + 1); }
)");
    // sv_port exists in the real server; here a server-owned variable stands in for it.
    ConVar* port = gConsoleRegistry.RegisterIntConVar("sv_port", 7777, "", 0, false, 0, false, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(gHandleTable.RegisterHandle(0, kConVarHandleType, port), kNoHandle);

    // Two churn_cmd runs add 1 twice to the initial 5, giving 7. Reload and unload then follow,
    // and after the unload neither the script's variable nor its command may remain registered.
    auto cycle = [] {
        const auto index = gScriptManager.GetFreeFilterScriptSlot();
        ASSERT_TRUE(index.has_value());
        ASSERT_TRUE(gScriptManager.LoadFilterScript(*index, "churn.nut"));
        // Both commands on one line, separated by ";", must each run once for the value to reach
        // 7.
        gConsoleRegistry.ExecuteLine("churn_cmd; churn_cmd");
        const ConVar* churn = gConsoleRegistry.FindConVarByName("churn_var");
        ASSERT_NE(churn, nullptr);
        ASSERT_EQ(std::get<std::int32_t>(churn->Value()), 7);
        ASSERT_TRUE(gConsoleRegistry.HasName("churn_text"));
        ASSERT_TRUE(gScriptManager.ReloadFilterScript(*index));
        gConsoleRegistry.ExecuteLine("churn_cmd");
        ASSERT_TRUE(gScriptManager.UnloadFilterScript(*index));
        ASSERT_FALSE(gConsoleRegistry.HasName("churn_var"));
        ASSERT_FALSE(gConsoleRegistry.HasName("churn_cmd"));
    };
    // Fifty unmeasured cycles come before the baseline, so allocations made only on the first
    // cycles are not counted as growth.
    for (int warmUp = 0; warmUp < 50; ++warmUp) cycle();
    const std::size_t before = HeapInUse();
    for (int round = 0; round < 1000; ++round) {
        cycle();
        // A failed ASSERT inside the lambda leaves only the lambda, so the loop checks for it and
        // stops at the first failing cycle instead of running all thousand.
        if (HasFatalFailure()) return;
    }
    const std::size_t after = HeapInUse();
    // One VM alone takes tens of kilobytes; a leak of anything per cycle would show a thousand times.
    EXPECT_LT(after, before + 64 * 1024) << "heap grew from " << before << " to " << after << " bytes";
    // The server-owned sv_port, which the script looked up on every cycle, must survive all the
    // unloads.
    EXPECT_TRUE(gConsoleRegistry.HasName("sv_port"));
}

TEST_F(InProcessScripts, OnlyANumericZeroRefuses) {
    struct Case {
        const char* body;
        bool admitted;
    };
    // The expectations make 0.5 and -0.9 refuse like 0, as a conversion toward zero would. false,
    // null, the string "0", an array, no return value, a thrown string and a run-time error all
    // admit.
    const Case cases[] = {
        {"return 0;", false},         {"return 0.5;", false},  {"return -0.9;", false},
        {"return false;", true},      {"return null;", true},  {"return \"0\";", true},
        {"return 1;", true},          {"return 1.0;", true},   {"", true},
        {"return [];", true},         {"throw \"no\";", true}, {"local t = null; t.x = 1;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Write("answer.nut", std::string("function OnPlayerConnect(id, name) { ") + c.body + " }\n");
        // Slot 1 is used directly and emptied at the end of each case, so the next case can load
        // into it again.
        ASSERT_TRUE(gScriptManager.LoadFilterScript(1, "answer.nut"));
        EXPECT_EQ(gScriptManager.NotifyPlayerConnect(3, "bob"), c.admitted);
        EXPECT_EQ(gScriptManager.NotifyPlayerText(3, "hello"), true);  // the script has no OnPlayerText
        ASSERT_TRUE(gScriptManager.UnloadFilterScript(1));
    }
}

TEST_F(InProcessScripts, AnAnswerDoesNotCarryOverToTheNextCall) {
    // Only text containing "bad" returns 0. Any other text ends the function without a return
    // value, which admits it.
    Write("filter.nut", "function OnPlayerText(id, text) { if (text.find(\"bad\") != null) return 0; }\n");
    ASSERT_TRUE(gScriptManager.LoadFilterScript(1, "filter.nut"));
    EXPECT_TRUE(gScriptManager.NotifyPlayerText(0, "hello"));
    EXPECT_FALSE(gScriptManager.NotifyPlayerText(0, "bad words"));
    // After a refusal, the next call with harmless text must admit again.
    EXPECT_TRUE(gScriptManager.NotifyPlayerText(0, "after"));
    ASSERT_TRUE(gScriptManager.UnloadFilterScript(1));
}

TEST_F(InProcessScripts, FailingCallbacksLeaveTheStackAsItWas) {
    const char* scripts[] = {
        "function OnPlayerConnect(id, name) { local t = null; t.x = 1; }\n",  // run-time error
        "OnPlayerConnect <- 5;\n",                                            // not a function
        "\n",                                                                 // missing
        "function OnPlayerConnect(id, name) { return 0; }\n",                 // refuses
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Write("stack.nut", script);
        ASSERT_TRUE(gScriptManager.LoadFilterScript(1, "stack.nut"));
        HSQUIRRELVM vm = gScriptManager.Entry(1)->vm;
        // The top is read after the load, so any difference measures only the callback calls. With
        // 1000 calls, even one value left behind per call would show as a top 1000 higher.
        const SQInteger top = sq_gettop(vm);
        for (int call = 0; call < 1000; ++call) gScriptManager.NotifyPlayerConnect(0, "x");
        EXPECT_EQ(sq_gettop(vm), top);
        ASSERT_TRUE(gScriptManager.UnloadFilterScript(1));
    }
}

TEST_F(InProcessScripts, AScriptMayUnloadItselfFromItsOwnCallbacks) {
    // Each of these closes the VM that is running the callback; the VM must outlive the call.
    Write("self.nut", R"(
function OnFilterScriptInit() { RegServerCmd("self_unload", "Unload", "", 0); }
function Unload(argc) { ServerCommand("fs_unload 1"); printr("still running"); }
function OnPlayerText(id, text) { ServerCommand("fs_reload 1"); return 0; }
function OnFilterScriptExit() { ServerCommand("fs_unload 1"); ServerCommand("fs_reload 1"); }
)");
    ASSERT_NE(gConsoleRegistry.RegisterConCommand(FsUnloadCommand, "fs_unload", "", 0), nullptr);
    ASSERT_NE(gConsoleRegistry.RegisterConCommand(FsReloadCommand, "fs_reload", "", 0), nullptr);
    ASSERT_TRUE(gScriptManager.LoadFilterScript(1, "self.nut"));
    // OnPlayerText reloads its own slot in the middle of the call and still returns 0, so the
    // answer is a refusal and slot 1 is occupied afterwards.
    EXPECT_FALSE(gScriptManager.NotifyPlayerText(0, "reload me"));
    ASSERT_NE(gScriptManager.Entry(1), nullptr);
    // Unload empties its own slot and then keeps running printr. Unloading also runs
    // OnFilterScriptExit, which issues a further unload and reload of the same slot.
    gConsoleRegistry.ExecuteLine("self_unload");
    EXPECT_EQ(gScriptManager.Entry(1), nullptr);
    EXPECT_FALSE(gConsoleRegistry.HasName("self_unload"));
    // Top-level code that unloads its own, not yet ready, script: the load fails cleanly.
    Write("early.nut", "ServerCommand(\"fs_unload 1\");\n");
    // The top-level code asks to unload slot 1 while that slot is still being loaded. The load
    // must report failure and leave the slot empty.
    EXPECT_FALSE(gScriptManager.LoadFilterScript(1, "early.nut"));
    EXPECT_EQ(gScriptManager.Entry(1), nullptr);
}

}  // namespace
