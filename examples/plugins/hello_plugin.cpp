// Example plugin: a console variable "hello_greeting" and a command "hello"
// that greets every name given to it.
//
//   hello_greeting "Good morning"
//   hello Alice Bob   ->  Good morning, Alice!  /  Good morning, Bob!
//   hello             ->  Usage: hello <name> [name...]
#include <zublark_plugin.h>

namespace {

IPluginHandlerInterface* handler = nullptr;
SymbolHandle greetingVariable = -1;

// Runs on the server's main thread whenever "hello" is executed.
void HelloCommand(ConsoleRegistry* /*registry*/, std::uint8_t argumentCount);

class HelloPlugin final : public IPlugin {
public:
    bool Load() override {
        handler = GetPluginHandler();
        greetingVariable = handler->CreateConVarString(this, "hello_greeting", "Hello",
                                                       "Greeting used by the hello command.", 0);
        if (greetingVariable == -1) return false;  // the name is taken: refuse the load
        return handler->RegServerCmd(this, "hello", HelloCommand,
                                     "hello <name> [name...] : greets everyone named", 0) != -1;
    }
    void OnLoaded() override { handler->Printf("Hello plugin ready"); }
    // Everything registered above is released by the server after Unload.
    void Unload() override { greetingVariable = -1; }
    const char* GetName() override { return "Hello"; }
    const char* GetVersion() override { return "1.0"; }
    const char* GetAuthor() override { return "ZUBLARK developers"; }
};

HelloPlugin plugin;

void HelloCommand(ConsoleRegistry*, std::uint8_t argumentCount) {
    if (argumentCount == 0) {
        handler->Printf("Usage: hello <name> [name...]");
        return;
    }
    char* greeting = nullptr;
    if (!handler->GetConVarString(&plugin, greetingVariable, &greeting)) return;
    for (std::uint8_t index = 1; index <= argumentCount; ++index) {
        char* name = nullptr;
        if (handler->GetCmdArgString(index, &name)) {
            handler->Printf("%s, %s!", greeting, name);  // texts go in as values, never as formats
            handler->FreeText(name);
        }
    }
    handler->FreeText(greeting);
}

}  // namespace

ZUBLARK_EXPORT IPlugin* GetPlugin() { return &plugin; }
