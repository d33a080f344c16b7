// ScriptManager: slots, virtual machines, loading, unloading, reloading and pausing of scripts.
#include "scripting/script_manager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sqstdaux.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include "console/handle_table.h"
#include "scripting/script_natives.h"
#include "scripting/script_print.h"

// The single manager; CreateScript installs the process-exit cleanup only for this instance.
ScriptManager gScriptManager;

namespace {

constexpr SQInteger kInitialStackSize = 1024;
constexpr const char* kGameModeDirectory = "gamemodes/";
constexpr const char* kFilterScriptDirectory = "filterscripts/";

// Case-sensitive match on the text after the last dot: "a.nut" passes, while "a.NUT", "a.nuts" and
// "nut" do not.
bool HasScriptExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot != std::string::npos && path.compare(dot + 1, std::string::npos, "nut") == 0;
}

// Every entry of a directory except "." and "..", sorted by name so that start-up is repeatable.
std::vector<std::string> DirectoryEntries(const char* directory) {
    std::vector<std::string> names;
    std::error_code error;
    // An unreadable directory yields an empty list; an error while iterating keeps the names
    // gathered so far.
    std::filesystem::directory_iterator it(directory, error);
    if (error) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

ScriptManager::ScriptManager() { slots_.reserve(1); }

ScriptManager::~ScriptManager() { ExitCleanup(); }

ScriptManager* ScriptManager::OwnerOf(HSQUIRRELVM vm) {
    return vm ? static_cast<ScriptManager*>(sq_getforeignptr(vm)) : nullptr;
}

ScriptEntry* ScriptManager::Entry(std::uint8_t index) const {
    // Null for an index past the slots or for an empty slot, so callers use it as the occupancy
    // test.
    return index < slots_.size() ? slots_[index].get() : nullptr;
}

bool ScriptManager::CreateScript(std::uint8_t index, const std::string& path) {
    // Slots grow on demand up to index + 1, and the new ones are empty; a slot that already holds
    // a script refuses the load.
    if (index >= kCapacity) return false;
    if (index >= slots_.size()) {
        if (slots_.size() == kCapacity) return false;
        slots_.resize(index + 1u);
    }
    if (slots_[index]) return false;
    if (!HasScriptExtension(path)) return false;
    // Only files are scripts; a directory named like one is refused before the engine sees it.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only an existing non-file is refused here; a missing path or a status error goes on to the
    // engine, whose run then fails.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;

    HSQUIRRELVM vm = sq_open(kInitialStackSize);
    if (!vm) return false;
    if (this == &gScriptManager && !exitHookInstalled_) {
        // Registered after every global has been constructed, so it runs before any of them is
        // destroyed: scripts left over by a failed start-up still get their exit callbacks.
        exitHookInstalled_ = true;
        std::atexit([] { gScriptManager.ExitCleanup(); });
    }
    auto entry = std::make_unique<ScriptEntry>();
    entry->vm = vm;
    entry->serial = nextSerial_++;
    const std::uint64_t serial = entry->serial;
    // The slot is filled before the file runs, so it counts as taken during top-level code; a
    // nested unload can remove it, which the serial check below notices.
    slots_[index] = std::move(entry);

    sq_setforeignptr(vm, this);
    sqstd_seterrorhandlers(vm);
    sq_setprintfunc(vm, ScriptPrintFunction);
    RegisterScriptNatives(vm);
    sq_pushroottable(vm);
    sqstd_register_stringlib(vm);
    sqstd_register_mathlib(vm);
    sqstd_register_systemlib(vm);
    sqstd_seterrorhandlers(vm);

    const bool ran = SQ_SUCCEEDED(sqstd_dofile(vm, path.c_str(), SQFalse, SQTrue));

    // The top-level code may have run console commands that unloaded this very script.
    ScriptEntry* current = Entry(index);
    const bool stillLoaded = current && current->serial == serial;
    // On failure the slot is cleared only if it still holds this load, so an entry a nested
    // command put there is left alone. The VM goes through CloseVm, which defers the close while a
    // call runs on it.
    if (!ran || !stillLoaded) {
        if (stillLoaded) slots_[index].reset();
        CloseVm(vm);
        return false;
    }
    // These defaults and ready are set only after the file ran, so callbacks reach the script from
    // here on.
    current->ready = true;
    current->paused = false;
    current->name = "Untitled script";
    current->version = "0.0.0.0";
    current->author = "Unnamed author";
    return true;
}

// Releases the VM and the module but keeps the entry object, which DeleteEntry frees. A VM still
// running its top-level code is not closed here; CreateScript closes it afterwards.
bool ScriptManager::ReleaseScript(std::uint8_t index) {
    ScriptEntry* entry = Entry(index);
    if (!entry) return false;
    if (entry->ready) {
        CloseVm(entry->vm);
        entry->vm = nullptr;
        entry->ready = false;
    }
    entry->paused = false;
    entry->name.clear();
    entry->version.clear();
    entry->author.clear();
    // Bindings go first, because RemoveModule asks the table about ownership and must run before
    // the module is released.
    commandBindings_.RemoveModule(gHandleTable, ModuleOf(index));
    gHandleTable.ReleaseModule(ModuleOf(index));
    return true;
}

void ScriptManager::DeleteEntry(std::uint8_t index) {
    if (index < slots_.size()) slots_[index].reset();
}

void ScriptManager::CloseVm(HSQUIRRELVM vm) {
    // A VM with a call in progress is queued instead, and CallScriptFunction closes it when its
    // outermost call returns.
    if (!vm) return;
    const auto it = callDepth_.find(vm);
    if (it != callDepth_.end() && it->second > 0) {
        closeWhenIdle_.push_back(vm);
        return;
    }
    sq_close(vm);
}

bool ScriptManager::LoadGameMode(const std::optional<std::string>& fileName) {
    // The gamemode lives only in slot 0 and is refused while that slot is occupied; the stored
    // name omits the directory.
    if (Entry(0) || !fileName) return false;
    if (!CreateScript(0, kGameModeDirectory + *fileName)) return false;
    Entry(0)->fileName = *fileName;
    NotifyGameModeInit();
    return true;
}

void ScriptManager::UnloadGameMode() {
    ScriptEntry* entry = Entry(0);
    if (!entry || entry->unloading) return;
    // The flag is set before the exit callback, so a nested unload from OnGameModeExit returns
    // early. The serial check then stops here if the callback removed or replaced the gamemode.
    entry->unloading = true;
    const std::uint64_t serial = entry->serial;
    NotifyGameModeExit();
    entry = Entry(0);
    if (!entry || entry->serial != serial) return;
    if (ReleaseScript(0)) DeleteEntry(0);
}

std::optional<std::string> ScriptManager::GetGameModeName() const {
    const ScriptEntry* entry = Entry(0);
    if (!entry) return std::nullopt;
    return entry->name;
}

bool ScriptManager::LoadFilterScript(std::uint8_t index, const std::string& fileName) {
    if (!CreateScript(index, kFilterScriptDirectory + fileName)) return false;
    Entry(index)->fileName = fileName;
    NotifyFilterScriptInit(index);
    return true;
}

bool ScriptManager::UnloadFilterScript(std::uint8_t index) {
    ScriptEntry* entry = Entry(index);
    // Slot 0 holds the gamemode and is never unloaded this way.
    if (index == 0 || !entry || entry->unloading) return false;
    entry->unloading = true;
    const std::uint64_t serial = entry->serial;
    NotifyFilterScriptExit(index);
    entry = Entry(index);
    if (!entry || entry->serial != serial) return false;
    if (!ReleaseScript(index)) return false;
    DeleteEntry(index);
    return true;
}

bool ScriptManager::ReloadFilterScript(std::uint8_t index) {
    const ScriptEntry* entry = Entry(index);
    if (!entry) return false;
    // The name is copied because the unload destroys the entry; the reload reuses the same index,
    // which stays empty if the load fails.
    const std::string fileName = entry->fileName;
    if (!UnloadFilterScript(index)) return false;
    return LoadFilterScript(index, fileName);
}

void ScriptManager::LoadAllFilterScripts() {
    std::error_code error;
    if (!std::filesystem::is_directory("filterscripts", error)) return;
    int occupied = 0;
    for (std::uint8_t index = 1; index < SlotCount(); ++index) occupied += Entry(index) ? 1 : 0;
    // For example, with 2 filterscript slots occupied at most kCapacity - 3 scripts load. Names
    // already loaded are skipped, and so is any name when no slot is free.
    const int budget = (kCapacity - 1) - occupied;
    int loaded = 0;
    // Entries are not filtered here: CreateScript refuses names without the .nut extension and
    // non-files, and those do not count toward the budget.
    for (const std::string& name : DirectoryEntries("filterscripts")) {
        if (loaded >= budget) break;
        if (IsFilterScriptLoaded(name)) continue;
        const auto index = GetFreeFilterScriptSlot();
        if (!index) continue;
        if (LoadFilterScript(*index, name)) ++loaded;
    }
}

void ScriptManager::UnloadAllFilterScripts() {
    // Unloading resets slots instead of erasing them, so the indexes stay put during the loop.
    for (std::uint8_t index = 1; index < SlotCount(); ++index) {
        if (Entry(index)) UnloadFilterScript(index);
    }
}

void ScriptManager::ReloadAllFilterScripts() {
    for (std::uint8_t index = 1; index < SlotCount(); ++index) {
        if (Entry(index)) ReloadFilterScript(index);
    }
}

void ScriptManager::PauseAllScripts() {
    // The loop starts at 0, so the gamemode is paused too.
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (ScriptEntry* entry = Entry(index)) entry->paused = true;
    }
}

void ScriptManager::UnpauseAllScripts() {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (ScriptEntry* entry = Entry(index)) entry->paused = false;
    }
}

std::optional<std::string> ScriptManager::GetScriptInfoString(std::uint8_t index) const {
    const ScriptEntry* entry = Entry(index);
    if (!entry) return std::nullopt;
    const char* format = entry->paused ? "%d (Paused) \"%s\" (%s) by %s" : "%d \"%s\" (%s) by %s";
    // The text is measured first and then written with size + 1 for the terminator; a negative
    // length gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, index, entry->name.c_str(),
                                     entry->version.c_str(), entry->author.c_str());
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, index, entry->name.c_str(), entry->version.c_str(),
                  entry->author.c_str());
    return text;
}

bool ScriptManager::IsFilterScriptLoaded(std::string_view fileName) const {
    // Compares the stored name, which has no directory, and never checks the gamemode slot.
    for (std::uint8_t index = 1; index < SlotCount(); ++index) {
        const ScriptEntry* entry = Entry(index);
        if (entry && entry->fileName == fileName) return true;
    }
    return false;
}

std::optional<std::uint8_t> ScriptManager::GetFreeFilterScriptSlot() const {
    for (std::uint8_t index = 1; index < SlotCount(); ++index) {
        if (!Entry(index)) return index;
    }
    // Otherwise the next index past the end, never 0: with no slots yet this returns 1, and with 3
    // occupied slots it returns 3.
    if (SlotCount() == kCapacity) return std::nullopt;
    return std::max<std::uint8_t>(SlotCount(), 1);
}

std::optional<std::uint8_t> ScriptManager::FindScriptIndex(HSQUIRRELVM vm) const {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        const ScriptEntry* entry = Entry(index);
        // Only ready entries count, so a VM whose top-level code is still running is not found.
        if (entry && entry->ready && entry->vm == vm) return index;
    }
    return std::nullopt;
}

void ScriptManager::ExitCleanup() {
    // The unloads run the exit callbacks first. Any VMs still left, and the queued ones, are then
    // closed directly, whatever their call depth. A second run, from the destructor after the exit
    // hook, finds nothing left.
    UnloadGameMode();
    UnloadAllFilterScripts();
    for (auto& entry : slots_) {
        if (entry && entry->vm) sq_close(entry->vm);
    }
    slots_.clear();
    for (HSQUIRRELVM vm : closeWhenIdle_) sq_close(vm);
    closeWhenIdle_.clear();
    callDepth_.clear();
}
