// ZUBLARK plugin contract: the one header a native plugin compiles against.
//
// A plugin is a shared library in the server's plugins/ directory that exports
// GetPlugin() and implements IPlugin. It reaches the server only through the
// handler returned by the server's export GetPluginHandler().
//
// Binary layout is stable. Both interfaces are called through their virtual
// tables, so the order of the operations below is the contract: existing slots
// are never reordered, removed or changed in their arguments, and new operations
// are only ever appended after the last one. Plugins built against an older copy
// of this header keep working with newer servers. For the same reason neither
// interface has a virtual destructor (it would occupy slots) and only fixed-size
// types cross the boundary.
//
// Everything runs on the server's main thread: the server calls a plugin only
// from its main loop, and a plugin must call the handler only from within those
// calls (its IPlugin operations and its console command callbacks).
#ifndef ZUBLARK_PLUGIN_H
#define ZUBLARK_PLUGIN_H

#include <cstdint>

#if defined(_WIN32)
#define ZUBLARK_EXPORT extern "C" __declspec(dllexport)
#define ZUBLARK_IMPORT extern "C" __declspec(dllimport)
#else
#define ZUBLARK_EXPORT extern "C" __attribute__((visibility("default")))
#define ZUBLARK_IMPORT extern "C"
#endif

#if defined(__GNUC__)
#define ZUBLARK_PRINTF_MEMBER(format_index, first_value) \
    __attribute__((format(printf, format_index, first_value)))
#else
#define ZUBLARK_PRINTF_MEMBER(format_index, first_value)
#endif

class ConsoleRegistry;  // opaque to plugins; handed to command callbacks

// Number of a slot of the server's handle table; -1 means none.
using SymbolHandle = std::int32_t;

// Console command callback: the registry and the number of arguments of the
// command being executed. Read the arguments with the handler's GetCmdArg*.
using ConCommandHandler = void (*)(ConsoleRegistry* registry, std::uint8_t argumentCount);

// The object a plugin library hands to the server. The library owns it; the
// server never deletes it. The server calls exactly these six operations.
class IPlugin {
public:
    virtual bool Load() = 0;                 // 0: false refuses the load
    virtual void OnLoaded() = 0;             // 1: once, after a successful load
    virtual void Unload() = 0;               // 2: first step of unloading
    virtual const char* GetName() = 0;       // 3: texts owned by the plugin,
    virtual const char* GetVersion() = 0;    // 4: shown by plugin_list
    virtual const char* GetAuthor() = 0;     // 5

protected:
    ~IPlugin() = default;  // never deleted through this interface
};

// Argument and value type codes of console variables and command arguments.
enum ZublarkValueType : std::int32_t {
    kZublarkFloat = 0,
    kZublarkInteger = 1,
    kZublarkText = 2,
};

// Bound selectors of the GetConVarBound*/SetConVarBound* operations.
enum ZublarkBound : std::int32_t {
    kZublarkMinimum = 0,
    kZublarkMaximum = 1,
};

// The server's side. "plugin" is always the caller's own IPlugin object: it
// identifies the caller, and everything the plugin creates or finds is owned by
// it and released when it is unloaded. A call with a pointer that is not a
// loaded plugin's object fails. Texts passed in are only read during the call.
// A text handed out (slots 9, 10, 24, 28) is a new copy that the plugin owns and
// must give back with FreeText.
class IPluginHandlerInterface {
public:
    // Handle types.
    virtual void FreePluginHandleTypes(IPlugin* plugin) = 0;                       // 0
    virtual bool AllocHandleType(IPlugin* plugin, std::uint16_t* type) = 0;        // 1
    virtual bool FreeHandleType(IPlugin* plugin, const std::uint16_t* type) = 0;  // 2

    // Prints a printf-style message to the console and the server log.
    virtual void Printf(const char* format, ...) ZUBLARK_PRINTF_MEMBER(2, 3) = 0;  // 3

    // Console variables. Handles are -1 on failure.
    virtual SymbolHandle CreateConVarString(IPlugin* plugin, const char* name,
                                            const char* defaultValue, const char* help,
                                            std::int32_t flags) = 0;  // 4
    virtual SymbolHandle CreateConVarInt(IPlugin* plugin, const char* name,
                                         std::int32_t defaultValue, const char* help,
                                         std::int32_t flags, bool hasMinimum,
                                         std::int32_t minimum, bool hasMaximum,
                                         std::int32_t maximum) = 0;  // 5
    virtual SymbolHandle CreateConVarFloat(IPlugin* plugin, const char* name, float defaultValue,
                                           const char* help, std::int32_t flags, bool hasMinimum,
                                           float minimum, bool hasMaximum,
                                           float maximum) = 0;                            // 6
    virtual SymbolHandle FindConVar(IPlugin* plugin, const char* name) = 0;               // 7
    virtual bool ResetConVar(IPlugin* plugin, SymbolHandle handle) = 0;                    // 8
    virtual char* GetConVarName(IPlugin* plugin, SymbolHandle handle) = 0;                 // 9
    virtual bool GetConVarString(IPlugin* plugin, SymbolHandle handle, char** value) = 0;  // 10
    virtual bool GetConVarInt(IPlugin* plugin, SymbolHandle handle, std::int32_t* value) = 0;  // 11
    virtual bool GetConVarFloat(IPlugin* plugin, SymbolHandle handle, float* value) = 0;  // 12
    virtual bool GetConVarFlags(IPlugin* plugin, SymbolHandle handle, std::int32_t* flags) = 0;  // 13
    virtual bool GetConVarBoundInt(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                                   std::int32_t* value) = 0;  // 14
    virtual bool GetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                                     float* value) = 0;                                      // 15
    virtual bool SetConVarString(IPlugin* plugin, SymbolHandle handle, const char* value) = 0;  // 16
    virtual bool SetConVarInt(IPlugin* plugin, SymbolHandle handle, std::int32_t value) = 0;  // 17
    virtual bool SetConVarFloat(IPlugin* plugin, SymbolHandle handle, float value) = 0;     // 18
    virtual bool SetConVarFlags(IPlugin* plugin, SymbolHandle handle, std::int32_t flags) = 0;  // 19
    virtual bool SetConVarBoundInt(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                                   bool set, std::int32_t value) = 0;  // 20
    virtual bool SetConVarBoundFloat(IPlugin* plugin, SymbolHandle handle, std::int32_t bound,
                                     bool set, float value) = 0;  // 21

    // Console commands. The callback runs on the main thread whenever the
    // command is executed; the accessors below read its arguments (index 0 is
    // the command name) and work only while a command is being executed.
    virtual SymbolHandle RegServerCmd(IPlugin* plugin, const char* name,
                                      ConCommandHandler handler, const char* help,
                                      std::int32_t flags) = 0;                        // 22
    virtual std::uint8_t GetCmdArgs() = 0;                                            // 23
    virtual char* GetCmdArgsAsString() = 0;                                           // 24
    virtual bool GetCmdArgType(std::uint8_t index, std::int32_t* type) = 0;           // 25
    virtual bool GetCmdArgFloat(std::uint8_t index, float* value) = 0;                // 26
    virtual bool GetCmdArgInt(std::uint8_t index, std::int32_t* value) = 0;           // 27
    virtual bool GetCmdArgString(std::uint8_t index, char** value) = 0;               // 28
    virtual void ServerCommand(const char* command) = 0;                              // 29

    // Gives back a text the server handed out (slots 9, 10, 24, 28). Null is ignored.
    virtual void FreeText(char* text) = 0;  // 30

protected:
    ~IPluginHandlerInterface() = default;  // the server owns the one instance
};

// Exported by every plugin library: returns the plugin's object.
using GetPluginFunction = IPlugin* (*)();
#define ZUBLARK_GET_PLUGIN_SYMBOL "GetPlugin"

// Exported by the server executable: the handler, the same object for the whole
// run. Plugins call it directly; the dynamic loader resolves it when the
// server loads the plugin.
ZUBLARK_IMPORT IPluginHandlerInterface* GetPluginHandler();

#endif  // ZUBLARK_PLUGIN_H
