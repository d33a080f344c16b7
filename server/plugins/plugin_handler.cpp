// The plugin handler's operations, in slot order, and the GetPluginHandler export.
#include "plugins/plugin_handler.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "console/text_format.h"
#include "core/log.h"

namespace {

// A text handed to a plugin: a new copy the plugin gives back with FreeText.
char* NewText(std::string_view text) {
    // Allocates size + 1 bytes with new[], copies the text and terminates it; a text holding a NUL
    // byte reads shorter on the plugin's side. FreeText releases it with the matching delete[].
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string_view TextOrEmpty(const char* text) {
    // A null pointer becomes an empty view, since building a std::string_view from a null char
    // pointer is undefined; a null default value or help text thus registers as empty.
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Writes an optional result through a plugin's out-parameter; false (and
// nothing written) when there is no result or nowhere to write it.
template <typename Value, typename Out>
bool WriteResult(const std::optional<Value>& result, Out* out) {
    // Converts with static_cast to the out-parameter's type, whatever type the registry returned;
    // an empty optional or a null out returns false and leaves *out untouched.
    if (!result || out == nullptr) return false;
    *out = static_cast<Out>(*result);
    return true;
}

}  // namespace

// Returns the address of the manager's own handler, so every call gives the same object;
// ZUBLARK_EXPORT gives it C linkage, so the loader finds it by its plain name.
ZUBLARK_EXPORT IPluginHandlerInterface* GetPluginHandler() { return &gPluginManager.Handler(); }

std::optional<std::uint8_t> PluginManager::PluginHandler::IndexOf(const IPlugin* plugin) const {
    // A pointer that is not a loaded plugin's object yields nothing here, which the plugin-bound
    // operations below turn into their failure value or a no-op.
    return manager_.FindPluginIndex(plugin);
}

std::optional<ModuleIndex> PluginManager::PluginHandler::ModuleOf(const IPlugin* plugin) const {
    // Two steps: the plugin's slot index first, then that slot's module index, which the handle
    // table registers symbols under.
    const std::optional<std::uint8_t> index = IndexOf(plugin);
    if (!index) return std::nullopt;
    return PluginManager::ModuleOf(*index);
}

SymbolHandle PluginManager::PluginHandler::Adopt(ModuleIndex module, std::uint16_t type,
                                                 ConsoleSymbol* symbol) {
    // A null symbol means the registry created none; it passes through as kNoHandle.
    if (symbol == nullptr) return kNoHandle;
    // When the handle table cannot take the symbol, it is removed from the registry again so none
    // stays registered without an owner; the cast follows the type argument, so callers must pass
    // the type of the symbol they created.
    const SymbolHandle handle = manager_.Handles().RegisterHandle(module, type, symbol);
    if (handle == kNoHandle) {
        // An unowned command would outlive the plugin's code; never keep one.
        if (type == kConCommandHandleType) {
            manager_.Registry().UnregisterConCommand(static_cast<ConCommand*>(symbol));
        } else {
            manager_.Registry().UnregisterConVar(static_cast<ConVar*>(symbol));
        }
    }
    return handle;
}

// --- 0 to 2: handle types, owned by the plugin's index ---

void PluginManager::PluginHandler::FreePluginHandleTypes(IPlugin* plugin) {
    if (const auto index = IndexOf(plugin)) manager_.Handles().FreePluginHandleTypes(*index);
}

bool PluginManager::PluginHandler::AllocHandleType(IPlugin* plugin, std::uint16_t* type) {
    const auto index = IndexOf(plugin);
    // The out-pointer is checked before allocating, so a type is never allocated without a place
    // to report it.
    if (!index || type == nullptr) return false;
    return WriteResult(manager_.Handles().AllocHandleType(*index), type);
}

bool PluginManager::PluginHandler::FreeHandleType(IPlugin* plugin, const std::uint16_t* type) {
    const auto index = IndexOf(plugin);
    // Short-circuiting keeps the order: known owner, present pointer, then the free, which is
    // given the caller's index.
    return index && type != nullptr && manager_.Handles().FreeHandleType(*type, *index);
}

// --- 3: printing ---

void PluginManager::PluginHandler::Printf(const char* format, ...) {
    // A null format prints nothing. The finished text goes through "%s", so a plugin text such as
    // "100%%" is logged as "100%" and is not expanded a second time.
    if (format == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    LogPrintSink(nullptr, "%s", text.c_str());  // finished text, never a format again
}

// --- 4 to 7: creating and finding console variables ---

SymbolHandle PluginManager::PluginHandler::CreateConVarString(IPlugin* plugin, const char* name,
                                                              const char* defaultValue,
                                                              const char* help,
                                                              std::int32_t flags) {
    const auto module = ModuleOf(plugin);
    // Only the name is required; a null default or help becomes empty text.
    if (!module || name == nullptr) return kNoHandle;
    return Adopt(*module, kConVarHandleType,
                 manager_.Registry().RegisterStringConVar(name, TextOrEmpty(defaultValue),
                                                          TextOrEmpty(help), flags));
}

SymbolHandle PluginManager::PluginHandler::CreateConVarInt(IPlugin* plugin, const char* name,
                                                           std::int32_t defaultValue,
                                                           const char* help, std::int32_t flags,
                                                           bool hasMinimum, std::int32_t minimum,
                                                           bool hasMaximum,
                                                           std::int32_t maximum) {
    const auto module = ModuleOf(plugin);
    if (!module || name == nullptr) return kNoHandle;
    // Bounds and their presence flags pass through unchanged to the registry; the float variant
    // does the same.
    return Adopt(*module, kConVarHandleType,
                 manager_.Registry().RegisterIntConVar(name, defaultValue, TextOrEmpty(help),
                                                       flags, hasMinimum, minimum, hasMaximum,
                                                       maximum));
}

SymbolHandle PluginManager::PluginHandler::CreateConVarFloat(IPlugin* plugin, const char* name,
                                                             float defaultValue, const char* help,
                                                             std::int32_t flags, bool hasMinimum,
                                                             float minimum, bool hasMaximum,
                                                             float maximum) {
    const auto module = ModuleOf(plugin);
    if (!module || name == nullptr) return kNoHandle;
    return Adopt(*module, kConVarHandleType,
                 manager_.Registry().RegisterFloatConVar(name, defaultValue, TextOrEmpty(help),
                                                         flags, hasMinimum, minimum, hasMaximum,
                                                         maximum));
}

SymbolHandle PluginManager::PluginHandler::FindConVar(IPlugin* plugin, const char* name) {
    const auto module = ModuleOf(plugin);
    if (!module || name == nullptr) return kNoHandle;
    // Lookup goes through the handle table with the caller's module rather than through Adopt, so
    // no registry symbol is created.
    return manager_.Handles().FindConVar(name, *module);
}

// --- 8 to 21: console variables by handle ---

bool PluginManager::PluginHandler::ResetConVar(IPlugin* plugin, SymbolHandle handle) {
    const auto module = ModuleOf(plugin);
    // Each handle operation here and below fails for an unknown caller before the handle is looked
    // at.
    return module && manager_.Handles().ResetConVar(handle, *module);
}

char* PluginManager::PluginHandler::GetConVarName(IPlugin* plugin, SymbolHandle handle) {
    const auto module = ModuleOf(plugin);
    if (!module) return nullptr;
    const std::optional<std::string> name = manager_.Handles().GetConVarName(handle, *module);
    // A missing name gives null rather than an empty copy.
    return name ? NewText(*name) : nullptr;
}

bool PluginManager::PluginHandler::GetConVarString(IPlugin* plugin, SymbolHandle handle,
                                                   char** value) {
    const auto module = ModuleOf(plugin);
    // The out-pointer is checked before the read, so no copy is made that could not be handed
    // back; on failure *value keeps its old contents.
    if (!module || value == nullptr) return false;
    const std::optional<std::string> text = manager_.Handles().GetConVarString(handle, *module);
    if (!text) return false;
    *value = NewText(*text);
    return true;
}

bool PluginManager::PluginHandler::GetConVarInt(IPlugin* plugin, SymbolHandle handle,
                                                std::int32_t* value) {
    const auto module = ModuleOf(plugin);
    // WriteResult rejects a null value, so the int, float, flags and bound getters need no
    // separate check.
    return module && WriteResult(manager_.Handles().GetConVarInt(handle, *module), value);
}

bool PluginManager::PluginHandler::GetConVarFloat(IPlugin* plugin, SymbolHandle handle,
                                                  float* value) {
    const auto module = ModuleOf(plugin);
    return module && WriteResult(manager_.Handles().GetConVarFloat(handle, *module), value);
}

bool PluginManager::PluginHandler::GetConVarFlags(IPlugin* plugin, SymbolHandle handle,
                                                  std::int32_t* flags) {
    const auto module = ModuleOf(plugin);
    return module && WriteResult(manager_.Handles().GetConVarFlags(handle, *module), flags);
}

bool PluginManager::PluginHandler::GetConVarBoundInt(IPlugin* plugin, SymbolHandle handle,
                                                     std::int32_t bound, std::int32_t* value) {
    // bound is a raw int32, not checked against ZublarkBound here; it goes to the handle table as
    // given.
    const auto module = ModuleOf(plugin);
    return module &&
           WriteResult(manager_.Handles().GetConVarBoundInt(handle, *module, bound), value);
}

bool PluginManager::PluginHandler::GetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle,
                                                       std::int32_t bound, float* value) {
    const auto module = ModuleOf(plugin);
    return module &&
           WriteResult(manager_.Handles().GetConVarBoundFloat(handle, *module, bound), value);
}

bool PluginManager::PluginHandler::SetConVarString(IPlugin* plugin, SymbolHandle handle,
                                                   const char* value) {
    const auto module = ModuleOf(plugin);
    // A null text is refused here, unlike creation, where it becomes empty.
    return module && value != nullptr &&
           manager_.Handles().SetConVarString(handle, *module, value);
}

bool PluginManager::PluginHandler::SetConVarInt(IPlugin* plugin, SymbolHandle handle,
                                                std::int32_t value) {
    const auto module = ModuleOf(plugin);
    return module && manager_.Handles().SetConVarInt(handle, *module, value);
}

bool PluginManager::PluginHandler::SetConVarFloat(IPlugin* plugin, SymbolHandle handle,
                                                  float value) {
    const auto module = ModuleOf(plugin);
    return module && manager_.Handles().SetConVarFloat(handle, *module, value);
}

bool PluginManager::PluginHandler::SetConVarFlags(IPlugin* plugin, SymbolHandle handle,
                                                  std::int32_t flags) {
    const auto module = ModuleOf(plugin);
    return module && manager_.Handles().SetConVarFlags(handle, *module, flags);
}

bool PluginManager::PluginHandler::SetConVarBoundInt(IPlugin* plugin, SymbolHandle handle,
                                                     std::int32_t bound, bool set,
                                                     std::int32_t value) {
    const auto module = ModuleOf(plugin);
    return module && manager_.Handles().SetConVarBoundInt(handle, *module, bound, set, value);
}

bool PluginManager::PluginHandler::SetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle,
                                                       std::int32_t bound, bool set,
                                                       float value) {
    const auto module = ModuleOf(plugin);
    return module && manager_.Handles().SetConVarBoundFloat(handle, *module, bound, set, value);
}

// --- 22 to 29: console commands ---

SymbolHandle PluginManager::PluginHandler::RegServerCmd(IPlugin* plugin, const char* name,
                                                        ConCommandHandler handler,
                                                        const char* help, std::int32_t flags) {
    const auto module = ModuleOf(plugin);
    if (!module || name == nullptr) return kNoHandle;
    return Adopt(*module, kConCommandHandleType,
                 manager_.Registry().RegisterConCommand(handler, name, TextOrEmpty(help), flags));
}

// The command accessors take no plugin and do no ownership check; they read the command the
// registry is executing now.
std::uint8_t PluginManager::PluginHandler::GetCmdArgs() { return manager_.Registry().ArgCount(); }

char* PluginManager::PluginHandler::GetCmdArgsAsString() {
    const std::optional<std::string> text = manager_.Registry().ArgsAsString();
    // No argument string gives null, never an empty copy.
    return text ? NewText(*text) : nullptr;
}

bool PluginManager::PluginHandler::GetCmdArgType(std::uint8_t index, std::int32_t* type) {
    return WriteResult(manager_.Registry().ArgType(index), type);
}

bool PluginManager::PluginHandler::GetCmdArgFloat(std::uint8_t index, float* value) {
    return WriteResult(manager_.Registry().ArgFloat(index), value);
}

bool PluginManager::PluginHandler::GetCmdArgInt(std::uint8_t index, std::int32_t* value) {
    return WriteResult(manager_.Registry().ArgInt(index), value);
}

// Same pattern as GetConVarString: a copy is made only when there is both a value and somewhere to
// put it.
bool PluginManager::PluginHandler::GetCmdArgString(std::uint8_t index, char** value) {
    const std::optional<std::string> text = manager_.Registry().ArgString(index);
    if (!text || value == nullptr) return false;
    *value = NewText(*text);
    return true;
}

void PluginManager::PluginHandler::ServerCommand(const char* command) {
    // A null command does nothing; otherwise the scope below is built before ExecuteLine and
    // destroyed as this method returns, so it spans the whole line.
    if (command == nullptr) return;
    // The line may unload the calling plugin; its library stays mapped
    // until the plugin's code has returned.
    PluginCodeScope scope(manager_);
    manager_.Registry().ExecuteLine(command);
}

// --- 30: giving back texts ---

void PluginManager::PluginHandler::FreeText(char* text) { delete[] text; }
