// Test plugin: exposes the handler's operations as console commands so that
// tests can drive them from the server's console. Built several times with a
// different PROBE_PREFIX (command names) and PROBE_NAME (plugin_list name).
//
//   <prefix>       <operation> [arguments]   handler operations, results printed
//   <prefix>_args  [arguments]               dumps every argument accessor
//
// Load registers both commands and then refuses when the file
// "<prefix>.refuse" exists in the working directory ("<prefix> refuse_next"
// creates it), so a refused load has registered something first.
#include <zublark_plugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#ifndef PROBE_PREFIX
#error "PROBE_PREFIX must name the plugin's commands"
#endif
#ifndef PROBE_NAME
#define PROBE_NAME PROBE_PREFIX
#endif

namespace {

IPluginHandlerInterface* handler = nullptr;

const std::string refuseMarker = std::string(PROBE_PREFIX) + ".refuse";

// Handles this plugin got, by variable or command name, so that tests can name
// them; an argument that is no known name is read as a handle number.
std::map<std::string, SymbolHandle> handlesByName;

class ProbePlugin final : public IPlugin {
public:
    bool Load() override;
    void OnLoaded() override { handler->Printf("%s: OnLoaded", PROBE_PREFIX); }
    void Unload() override { handler->Printf("%s: Unload", PROBE_PREFIX); }
    const char* GetName() override { return PROBE_NAME; }
    const char* GetVersion() override { return "0.1"; }
    const char* GetAuthor() override { return "tests"; }
};

ProbePlugin plugin;

// Argument i of the running command as text ("" when missing).
std::string Arg(std::uint8_t index) {
    char* text = nullptr;
    if (!handler->GetCmdArgString(index, &text)) return {};
    std::string copy = text;
    handler->FreeText(text);
    return copy;
}

int IntArg(std::uint8_t index) { return std::atoi(Arg(index).c_str()); }
float FloatArg(std::uint8_t index) { return std::strtof(Arg(index).c_str(), nullptr); }

// Prints "<prefix> <operation>: <result>"; results are passed as values.
void Report(const std::string& operation, const std::string& result) {
    handler->Printf("%s %s: %s", PROBE_PREFIX, operation.c_str(), result.c_str());
}
std::string Bool(bool value) { return value ? "ok" : "fail"; }
std::string TakeText(char* text) {
    if (text == nullptr) return "null";
    std::string copy = text;
    handler->FreeText(text);
    return copy;
}

// Reports a handle and remembers it under `name`.
void ReportHandle(const std::string& operation, const std::string& name, SymbolHandle handle) {
    if (handle != -1) handlesByName[name] = handle;
    Report(operation, std::to_string(handle));
}

void RunOperation(const std::string& operation) {
    const auto known = handlesByName.find(Arg(2));
    const SymbolHandle handle = known != handlesByName.end() ? known->second : IntArg(2);
    if (operation == "create_int") {  // name default [min max]
        const bool bounded = !Arg(5).empty();
        ReportHandle(operation, Arg(2), (handler->CreateConVarInt(
                              &plugin, Arg(2).c_str(), IntArg(3), "probe integer", 0, bounded,
                              IntArg(4), bounded, IntArg(5))));
    } else if (operation == "create_float") {  // name default
        ReportHandle(operation, Arg(2), (handler->CreateConVarFloat(
                              &plugin, Arg(2).c_str(), FloatArg(3), "probe float", 0, false, 0.0f,
                              false, 0.0f)));
    } else if (operation == "create_string") {  // name default
        ReportHandle(operation, Arg(2), (handler->CreateConVarString(
                              &plugin, Arg(2).c_str(), Arg(3).c_str(), "probe text", 0)));
    } else if (operation == "register") {  // name: a command that only prints its name
        ReportHandle(operation, Arg(2), (handler->RegServerCmd(
                              &plugin, Arg(2).c_str(),
                              [](ConsoleRegistry*, std::uint8_t) {
                                  handler->Printf("%s: registered command ran", PROBE_PREFIX);
                              },
                              "probe command", 0)));
    } else if (operation == "find") {  // name
        ReportHandle(operation, Arg(2), (handler->FindConVar(&plugin, Arg(2).c_str())));
    } else if (operation == "get") {  // handle
        char* text = nullptr;
        const bool textOk = handler->GetConVarString(&plugin, handle, &text);
        std::int32_t integer = 0;
        float real = 0.0f;
        std::int32_t flags = 0;
        const bool intOk = handler->GetConVarInt(&plugin, handle, &integer);
        const bool floatOk = handler->GetConVarFloat(&plugin, handle, &real);
        const bool flagsOk = handler->GetConVarFlags(&plugin, handle, &flags);
        char line[512];
        std::snprintf(line, sizeof line, "name=%s string=%s int=%s float=%s flags=%s",
                      TakeText(handler->GetConVarName(&plugin, handle)).c_str(),
                      textOk ? TakeText(text).c_str() : "fail",
                      intOk ? std::to_string(integer).c_str() : "fail",
                      floatOk ? std::to_string(real).c_str() : "fail",
                      flagsOk ? std::to_string(flags).c_str() : "fail");
        Report(operation, line);
    } else if (operation == "bounds") {  // handle
        std::int32_t minimum = 0, maximum = 0;
        float minimumFloat = 0, maximumFloat = 0;
        const bool minOk = handler->GetConVarBoundInt(&plugin, handle, kZublarkMinimum, &minimum);
        const bool maxOk = handler->GetConVarBoundInt(&plugin, handle, 7, &maximum);
        const bool minFloatOk =
            handler->GetConVarBoundFloat(&plugin, handle, kZublarkMinimum, &minimumFloat);
        const bool maxFloatOk =
            handler->GetConVarBoundFloat(&plugin, handle, kZublarkMaximum, &maximumFloat);
        Report(operation, "int " + (minOk ? std::to_string(minimum) : "fail") + " " +
                              (maxOk ? std::to_string(maximum) : "fail") + " float " +
                              (minFloatOk ? std::to_string(minimumFloat) : "fail") + " " +
                              (maxFloatOk ? std::to_string(maximumFloat) : "fail"));
    } else if (operation == "set_int") {
        Report(operation, Bool(handler->SetConVarInt(&plugin, handle, IntArg(3))));
    } else if (operation == "set_float") {
        Report(operation, Bool(handler->SetConVarFloat(&plugin, handle, FloatArg(3))));
    } else if (operation == "set_string") {
        Report(operation, Bool(handler->SetConVarString(&plugin, handle, Arg(3).c_str())));
    } else if (operation == "set_flags") {
        Report(operation, Bool(handler->SetConVarFlags(&plugin, handle, IntArg(3))));
    } else if (operation == "set_bound_int") {  // handle which set value
        Report(operation, Bool(handler->SetConVarBoundInt(&plugin, handle, IntArg(3),
                                                          IntArg(4) != 0, IntArg(5))));
    } else if (operation == "set_bound_float") {
        Report(operation, Bool(handler->SetConVarBoundFloat(&plugin, handle, IntArg(3),
                                                            IntArg(4) != 0, FloatArg(5))));
    } else if (operation == "reset") {
        Report(operation, Bool(handler->ResetConVar(&plugin, handle)));
    } else if (operation == "alloc_type") {
        std::uint16_t type = 0;
        const bool ok = handler->AllocHandleType(&plugin, &type);
        Report(operation, ok ? std::to_string(type) : "fail");
    } else if (operation == "free_type") {  // type number
        const std::uint16_t type = static_cast<std::uint16_t>(IntArg(2));
        Report(operation, Bool(handler->FreeHandleType(&plugin, &type)));
    } else if (operation == "free_types") {
        handler->FreePluginHandleTypes(&plugin);
        Report(operation, "done");
    } else if (operation == "stranger") {  // a caller that is no loaded plugin
        IPlugin* stranger = reinterpret_cast<IPlugin*>(&handler);
        std::uint16_t type = 0;
        Report(operation, std::to_string(handler->CreateConVarInt(stranger, "stranger_var", 1, "",
                                                                  0, false, 0, false, 0)) +
                              " " + std::to_string(handler->FindConVar(stranger, "hostname")) +
                              " " + Bool(handler->AllocHandleType(stranger, &type)) + " " +
                              TakeText(handler->GetConVarName(stranger, 20)));
    } else if (operation == "command") {  // runs the rest of the line as a console line
        char* rest = handler->GetCmdArgsAsString();
        const std::string line = rest == nullptr ? "" : rest + operation.size();
        handler->FreeText(rest);
        handler->ServerCommand(line.c_str());
        Report(operation, "returned");
    } else if (operation == "printf") {  // a value holding percent signs stays as it is
        handler->Printf("%s printf: %d%% %s", PROBE_PREFIX, 100, "%s%d%n");
    } else if (operation == "refuse_next") {
        if (std::FILE* marker = std::fopen(refuseMarker.c_str(), "w")) std::fclose(marker);
        Report(operation, "armed");
    } else {
        Report(operation, "unknown");
    }
}

void ProbeCommand(ConsoleRegistry*, std::uint8_t argumentCount) {
    if (argumentCount == 0) {
        Report("usage", "<operation> [arguments]");
        return;
    }
    RunOperation(Arg(1));
}

// Dumps what every accessor returns for every index up to one past the count.
void ArgsCommand(ConsoleRegistry*, std::uint8_t argumentCount) {
    handler->Printf("%s_args: count=%u/%u string=%s", PROBE_PREFIX, handler->GetCmdArgs(),
                    argumentCount, TakeText(handler->GetCmdArgsAsString()).c_str());
    for (int index = 0; index <= argumentCount + 1; ++index) {
        const auto at = static_cast<std::uint8_t>(index);
        std::int32_t type = -1, integer = 0;
        float real = 0.0f;
        char* text = nullptr;
        const bool typeOk = handler->GetCmdArgType(at, &type);
        const bool intOk = handler->GetCmdArgInt(at, &integer);
        const bool floatOk = handler->GetCmdArgFloat(at, &real);
        const bool textOk = handler->GetCmdArgString(at, &text);
        handler->Printf("%s_args: %d type=%s int=%s float=%s string=%s", PROBE_PREFIX, index,
                        typeOk ? std::to_string(type).c_str() : "fail",
                        intOk ? std::to_string(integer).c_str() : "fail",
                        floatOk ? std::to_string(real).c_str() : "fail",
                        textOk ? TakeText(text).c_str() : "fail");
    }
}

bool ProbePlugin::Load() {
    handler = GetPluginHandler();
    // Outside a command there are no arguments; inside plugin_load there is one.
    handler->Printf("%s: Load args=%u", PROBE_PREFIX, handler->GetCmdArgs());
    handler->RegServerCmd(this, PROBE_PREFIX, ProbeCommand, "probe operations", 0);
    handler->RegServerCmd(this, PROBE_PREFIX "_args", ArgsCommand, "probe argument dump", 0);
    if (std::FILE* marker = std::fopen(refuseMarker.c_str(), "r")) {
        std::fclose(marker);
        std::remove(refuseMarker.c_str());
        handler->Printf("%s: refusing", PROBE_PREFIX);
        return false;
    }
    return true;
}

}  // namespace

ZUBLARK_EXPORT IPlugin* GetPlugin() { return &plugin; }
