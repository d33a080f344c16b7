// Plugin manager: slots, loading and unloading of plugin libraries.
#include "plugins/plugin_manager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "console/text_format.h"
#include "plugins/plugin_handler.h"

namespace {

// A plugin's texts for the list; a plugin that returns null shows nothing.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A name that is exactly the suffix also matches: ".so" has size 3 >= 3 and compares equal from
// offset 0.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// File names of plugins/*.so, sorted byte by byte; empty when there is no directory.
std::vector<std::string> PluginFileNames() {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads mean a missing or unreadable plugins directory gives an empty list
    // instead of throwing.
    std::filesystem::directory_iterator directory(PluginManager::kDirectory, error);
    if (error) return names;
    for (const auto& file : directory) {
        std::string name = file.path().filename().string();
        std::error_code typeError;
        // The extension test runs first; with typeError, an entry whose type cannot be read counts
        // as not regular and is skipped.
        if (EndsWith(name, PluginManager::kLibraryExtension) && file.is_regular_file(typeError)) {
            names.push_back(std::move(name));
        }
    }
    // Directory order is unspecified, so sorting fixes the load order: "B.so" comes before "a.so"
    // because uppercase letters sort below lowercase bytes.
    std::sort(names.begin(), names.end());
    return names;
}

// A call into a plugin: while it runs, the entry cannot be unloaded (by a line
// the plugin runs) and unloaded libraries stay mapped.
class PluginCall {
public:
    // Keeps the previous busy value so a nested call on the same entry restores true, not false;
    // scope_ is built first and destroyed last, so the depth covers the whole call.
    PluginCall(PluginManager& manager, PluginEntry& entry)
        : scope_(manager), entry_(entry), wasBusy_(entry.busy) {
        entry_.busy = true;
    }
    ~PluginCall() { entry_.busy = wasBusy_; }
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    PluginManager::PluginCodeScope scope_;
    PluginEntry& entry_;
    bool wasBusy_;
};

}  // namespace

PluginManager gPluginManager(gConsoleRegistry, gHandleTable);

PluginManager::PluginManager(ConsoleRegistry& registry, HandleTable& handles)
    : registry_(registry), handles_(handles), handler_(std::make_unique<PluginHandler>(*this)) {}

// UnloadAllPlugins skips busy entries; CloseRetiredLibraries then closes every library whose close
// was deferred, whatever pluginCodeDepth_ is.
PluginManager::~PluginManager() {
    UnloadAllPlugins();
    CloseRetiredLibraries();
}

PluginEntry* PluginManager::Entry(std::uint8_t index) const {
    return index < slots_.size() ? slots_[index].get() : nullptr;
}

std::string PluginManager::PathOf(const std::string& fileName) {
    return std::string(kDirectory) + "/" + fileName;
}

// Linear scan from slot 0, so the lowest slot holding the pointer wins; null never matches.
std::optional<std::uint8_t> PluginManager::FindPluginIndex(const IPlugin* plugin) const {
    if (plugin == nullptr) return std::nullopt;
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (slots_[index] && slots_[index]->plugin == plugin) return index;
    }
    return std::nullopt;
}

// Slots [A, empty, B] give 1; [A, B] give 2, a slot LoadPlugin must first create; 8 occupied slots
// give none.
std::optional<std::uint8_t> PluginManager::GetFreePluginSlot() const {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (!slots_[index]) return index;
    }
    if (SlotCount() < kCapacity) return SlotCount();
    return std::nullopt;
}

// Counts holes left by unloads, which GetFreePluginSlot reuses before growing the vector.
std::uint8_t PluginManager::EmptySlotsBelowSlotCount() const {
    return static_cast<std::uint8_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& entry) { return !entry; }));
}

// Matches by full path; the path is set only after Load accepts, so a plugin still loading does
// not count as loaded.
bool PluginManager::IsPluginLoaded(const std::string& fileName) const {
    const std::string path = PathOf(fileName);
    return std::any_of(slots_.begin(), slots_.end(),
                       [&](const auto& entry) { return entry && entry->path == path; });
}

bool PluginManager::LoadPlugin(std::uint8_t index, const std::string& path) {
    // Deferred libraries close only when no plugin code can be on the stack.
    if (pluginCodeDepth_ == 0) CloseRetiredLibraries();
    if (index >= kCapacity) {
        lastLoadError_ = "No free plugin slot";
        return false;
    }
    if (index >= SlotCount()) {
        if (SlotCount() == kCapacity) return false;
        slots_.resize(index + 1u);
    }
    if (slots_[index]) {
        lastLoadError_ = "Plugin slot " + std::to_string(index) + " is in use";
        return false;
    }

    // On failure Open writes the loader's message straight into lastLoadError_.
    std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, lastLoadError_);
    if (!library) return false;
    std::string error;
    const auto getPlugin = reinterpret_cast<GetPluginFunction>(
        library->Symbol(ZUBLARK_GET_PLUGIN_SYMBOL, error));
    if (getPlugin == nullptr) {
        lastLoadError_ = std::move(error);
        return false;
    }

    auto entry = std::make_unique<PluginEntry>();
    entry->module = std::move(library);
    PluginEntry& loading = *entry;
    // Occupying the slot now lets FindPluginIndex find the plugin during Load, and keeps
    // GetFreePluginSlot from offering this slot to a load started inside it.
    slots_[index] = std::move(entry);
    bool accepted = false;
    {
        // The entry holds the plugin before Load runs, so the plugin is
        // identified when it registers things from within Load.
        PluginCall call(*this, loading);
        loading.plugin = getPlugin();
        accepted = loading.plugin != nullptr && loading.plugin->Load();
    }
    if (!accepted) {
        lastLoadError_ = loading.plugin == nullptr ? path + ": GetPlugin returned no plugin"
                                                   : path + ": the plugin refused to load";
        // The PluginCall has ended, so DiscardEntry releases whatever Load registered and closes
        // the library at once, unless outer plugin code is still running.
        DiscardEntry(index);
        return false;
    }
    loading.paused = false;
    loading.path = path;
    // OnLoaded also runs busy and inside a scope, so UnloadPlugin refuses this slot from within it
    // and its library stays mapped.
    PluginCall call(*this, loading);
    loading.plugin->OnLoaded();
    return true;
}

bool PluginManager::LoadPluginByName(const std::string& fileName) {
    const std::optional<std::uint8_t> index = GetFreePluginSlot();
    if (!index) {
        lastLoadError_ = "All " + std::to_string(kCapacity) + " plugin slots are in use";
        return false;
    }
    return LoadPlugin(*index, PathOf(fileName));
}

void PluginManager::LoadAllPlugins() {
    // A failed start-up ends the program without Shutdown. Plugins still
    // loaded then are unloaded by this exit handler: registered at run time,
    // it runs before any global (the registry, the handle table) is destroyed.
    static const bool unloadAtExit =
        std::atexit([] { gPluginManager.UnloadAllPlugins(); }) == 0;
    (void)unloadAtExit;
    const std::vector<std::string> fileNames = PluginFileNames();
    // Free slots are capacity minus occupied ones: with 5 slots of which 2 are empty, 8 - 5 + 2 =
    // 5 more plugins may load.
    const int budget = kCapacity - SlotCount() + EmptySlotsBelowSlotCount();
    int loaded = 0;
    for (const std::string& fileName : fileNames) {
        if (loaded >= budget) break;
        if (IsPluginLoaded(fileName)) continue;
        const std::optional<std::uint8_t> index = GetFreePluginSlot();
        if (!index) continue;
        if (LoadPlugin(*index, PathOf(fileName))) {
            ++loaded;
        } else {
            // The operator learns why a plugin is missing.
            registry_.Print("Unable to load plugin \"%s\"", fileName.c_str());
            registry_.PrintText(lastLoadError_);
        }
    }
}

void PluginManager::DiscardEntry(std::uint8_t index) {
    // Moving the entry out frees the slot at once; entry keeps the library alive until
    // CloseLibrary.
    std::unique_ptr<PluginEntry> entry = std::move(slots_[index]);
    // Symbols go before the library, so nothing can call into unmapped code.
    handles_.ReleaseModule(ModuleOf(index));
    // Handle types are freed by plugin index, while symbols were released by module: slot 2 is
    // module 18 + 2 = 20.
    handles_.FreePluginHandleTypes(index);
    CloseLibrary(std::move(entry->module));
}

bool PluginManager::UnloadPlugin(std::uint8_t index) {
    if (pluginCodeDepth_ == 0) CloseRetiredLibraries();
    PluginEntry* entry = Entry(index);
    // busy refuses an unload from within this plugin's own Load, OnLoaded, Unload or info calls.
    if (entry == nullptr || entry->busy) return false;
    {
        PluginCall call(*this, *entry);
        entry->plugin->Unload();
    }
    entry->paused = false;
    DiscardEntry(index);
    return true;
}

void PluginManager::UnloadAllPlugins() {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        // Busy entries are skipped by UnloadPlugin's own check, so they stay loaded.
        if (slots_[index]) UnloadPlugin(index);
    }
}

bool PluginManager::ReloadPlugin(std::uint8_t index) {
    PluginEntry* entry = Entry(index);
    if (entry == nullptr) return false;
    // Copied first because UnloadPlugin destroys the entry; the plugin reloads into the same slot,
    // and the slot stays empty if that load fails.
    const std::string path = entry->path;
    if (!UnloadPlugin(index)) return false;
    return LoadPlugin(index, path);
}

void PluginManager::ReloadAllPlugins() {
    for (std::uint8_t index = 0; index < SlotCount(); ++index) {
        if (slots_[index]) ReloadPlugin(index);
    }
}

void PluginManager::PauseAllPlugins() {
    // Only sets the flag on occupied slots; LoadPlugin and UnloadPlugin clear it, and
    // GetPluginInfoString shows it.
    for (auto& entry : slots_) {
        if (entry) entry->paused = true;
    }
}

void PluginManager::UnpauseAllPlugins() {
    for (auto& entry : slots_) {
        if (entry) entry->paused = false;
    }
}

std::optional<std::string> PluginManager::GetPluginInfoString(std::uint8_t index) {
    PluginEntry* entry = Entry(index);
    if (entry == nullptr) return std::nullopt;
    std::string name, version, author;
    {
        // The texts are copied inside the call, so the plugin's pointers are not used after it
        // ends; slot 3 paused reads 3 (Paused) "name" (version) by author.
        PluginCall call(*this, *entry);
        name = TextOrEmpty(entry->plugin->GetName());
        version = TextOrEmpty(entry->plugin->GetVersion());
        author = TextOrEmpty(entry->plugin->GetAuthor());
    }
    return entry->paused ? FormatText("%d (Paused) \"%s\" (%s) by %s", index, name.c_str(),
                                      version.c_str(), author.c_str())
                         : FormatText("%d \"%s\" (%s) by %s", index, name.c_str(),
                                      version.c_str(), author.c_str());
}

void PluginManager::CloseLibrary(std::unique_ptr<SharedLibrary> library) {
    // With plugin code on the stack, closing would unmap code that may still be returned into, so
    // the library waits in retiredLibraries_.
    if (pluginCodeDepth_ > 0) {
        retiredLibraries_.push_back(std::move(library));
    }
    // Otherwise `library` closes here.
}

void PluginManager::CloseRetiredLibraries() { retiredLibraries_.clear(); }
