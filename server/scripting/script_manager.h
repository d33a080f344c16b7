// ScriptManager: the gamemode (slot 0) and up to sixteen filterscripts, each in its own Squirrel VM.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <squirrel.h>

#include "scripting/script_command_bindings.h"
#include "scripting/script_entry.h"

class ScriptManager {
public:
    static constexpr std::uint8_t kCapacity = 17;

    ScriptManager();
    ~ScriptManager();  // program-exit clean-up: unloads what is left, closes every VM
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // Loading and unloading (the "gamemodes/" and "filterscripts/" directories are relative to the
    // working directory).
    bool LoadGameMode(const std::optional<std::string>& fileName);
    void UnloadGameMode();
    std::optional<std::string> GetGameModeName() const;
    void LoadAllFilterScripts();
    bool LoadFilterScript(std::uint8_t index, const std::string& fileName);
    bool UnloadFilterScript(std::uint8_t index);
    void UnloadAllFilterScripts();
    bool ReloadFilterScript(std::uint8_t index);
    void ReloadAllFilterScripts();
    void PauseAllScripts();
    void UnpauseAllScripts();

    std::optional<std::string> GetScriptInfoString(std::uint8_t index) const;
    bool IsFilterScriptLoaded(std::string_view fileName) const;
    std::optional<std::uint8_t> GetFreeFilterScriptSlot() const;
    std::optional<std::uint8_t> FindScriptIndex(HSQUIRRELVM vm) const;

    bool CreateScript(std::uint8_t index, const std::string& path);
    bool ReleaseScript(std::uint8_t index);

    // Callbacks into the scripts (script_callbacks.cpp).
    void NotifyGameModeInit();
    void NotifyGameModeExit();
    void NotifyFilterScriptInit(std::uint8_t index);
    void NotifyFilterScriptExit(std::uint8_t index);
    bool NotifyPlayerConnect(std::int16_t playerId, const char* name);
    void NotifyPlayerDisconnect(std::int16_t playerId);
    void NotifyPlayerSpawn(std::int16_t playerId, std::uint8_t classIndex);
    bool NotifyPlayerText(std::int16_t playerId, const char* text);
    void CallScriptCommand(std::uint8_t index, const std::string& functionName, std::uint8_t argumentCount);

    // Slot access for the console commands and the natives.
    std::uint8_t SlotCount() const { return static_cast<std::uint8_t>(slots_.size()); }
    ScriptEntry* Entry(std::uint8_t index) const;  // null for a free or out-of-range slot
    ScriptCommandBindings& CommandBindings() { return commandBindings_; }

    // The module that owns a script's console symbols: the slot plus 1.
    static std::int16_t ModuleOf(std::uint8_t index) { return static_cast<std::int16_t>(index + 1); }

    // The manager a VM belongs to (set when the VM is opened), or null for a foreign VM.
    static ScriptManager* OwnerOf(HSQUIRRELVM vm);

    struct CallArgument;  // an integer or a text pushed for a callback

private:
    // Calls a top-level function of one script with `this` and the arguments; true when the script
    // refused (its function returned a numeric 0). Missing functions and failing calls consent.
    bool CallScriptFunction(std::uint8_t index, const char* function,
                                    const std::vector<CallArgument>& arguments, bool wantAnswer);
    bool IsCallable(std::uint8_t index, bool playerCallback) const;
    bool AskScripts(const char* function, const std::vector<CallArgument>& arguments);
    void TellScripts(const char* function, const std::vector<CallArgument>& arguments, bool playerCallback);
    void DeleteEntry(std::uint8_t index);
    void CloseVm(HSQUIRRELVM vm);
    void ExitCleanup();

    std::vector<std::unique_ptr<ScriptEntry>> slots_;
    ScriptCommandBindings commandBindings_;
    std::uint64_t nextSerial_ = 1;
    // A VM whose script is released while one of its functions is still running is closed only
    // once that call has returned.
    std::map<HSQUIRRELVM, int> callDepth_;
    std::vector<HSQUIRRELVM> closeWhenIdle_;
    bool exitHookInstalled_ = false;
};

extern ScriptManager gScriptManager;
