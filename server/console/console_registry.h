// Console symbol registry: the one table of console variables, commands and
// aliases, their typed values and bounds, change callbacks, descriptions, and
// the execution of console lines (splitting, quoting, comments, dispatch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class ConsoleRegistry;
class ConVar;

// Value types of variables, defaults, bounds and of argument classification.
enum class ConVarType : std::uint8_t { Float = 0, Int = 1, String = 2 };

// What a registry entry's name denotes.
enum class SymbolKind : std::uint8_t { ConVar = 0, ConCommand = 1, Alias = 2 };

// A command handler: the registry and the argument count of the command being
// executed; it reads its arguments through the registry's accessors.
using ConCommandHandler = void (*)(ConsoleRegistry* registry, std::uint8_t argCount);

// Called after every stored change of a variable. The values point to
// temporary copies: a float for type 0, an int32_t for type 1, the first byte
// of a NUL-terminated text for type 2.
using ConVarChangeCallback = void (*)(ConVar* var, ConVarType oldType, const void* oldValue,
                                      ConVarType newType, const void* newValue);

// Index of the alternative equals the ConVarType code.
using ConVarValue = std::variant<float, std::int32_t, std::string>;

inline ConVarType TypeOf(const ConVarValue& value) {
    return static_cast<ConVarType>(value.index());
}

// What the console shows instead of the value of a secret variable.
inline constexpr std::string_view kSecretMask = "********";

// Common head of every symbol.
class ConsoleSymbol {
public:
    ConsoleSymbol(ConsoleRegistry& registry, SymbolKind kind, std::string_view name,
                  std::string_view help, std::int32_t flags);
    virtual ~ConsoleSymbol() = default;
    ConsoleSymbol(const ConsoleSymbol&) = delete;
    ConsoleSymbol& operator=(const ConsoleSymbol&) = delete;

    ConsoleRegistry& Registry() const { return registry_; }
    SymbolKind Kind() const { return kind_; }
    const std::string& Name() const { return name_; }
    const std::string& Help() const { return help_; }
    std::int32_t Flags() const { return flags_; }
    void SetFlags(std::int32_t flags) { flags_ = flags; }

protected:
    void SetHelp(std::string_view help) { help_ = help; }

private:
    ConsoleRegistry& registry_;
    SymbolKind kind_;
    std::string name_;
    std::string help_;
    std::int32_t flags_;
};

class ConCommand : public ConsoleSymbol {
public:
    ConCommand(ConsoleRegistry& registry, ConCommandHandler handler, std::string_view name,
               std::string_view help, std::int32_t flags);
    ConCommandHandler Handler() const { return handler_; }

private:
    ConCommandHandler handler_;
};

// An alias keeps the command line it expands to in its help field.
class ConAlias : public ConsoleSymbol {
public:
    ConAlias(ConsoleRegistry& registry, std::string_view name, std::string_view text);
    const std::string& Text() const { return Help(); }
    void SetText(std::string_view text) { SetHelp(text); }
};

struct ConVarBound {
    bool enabled = false;
    ConVarType type = ConVarType::Int;  // Float or Int
    float floatValue = 0.0f;
    std::int32_t intValue = 0;
};

class ConVar : public ConsoleSymbol {
public:
    // Bounds take the type of `initial`; a text variable has none.
    ConVar(ConsoleRegistry& registry, std::string_view name, ConVarValue initial,
           std::string_view help, std::int32_t flags, ConVarBound minimum, ConVarBound maximum);

    // Setters: true when stored (possibly clamped) or unchanged; false when
    // the bounds refuse the type. Callbacks run after every stored change.
    bool SetFloat(float value);
    bool SetInt(std::int32_t value);
    bool SetString(std::string_view value);
    // Back to the default value and type; no callback runs.
    void Reset();
    // which: 0 minimum, 1 maximum (others change nothing and succeed).
    bool SetBoundFloat(int which, bool enable, float value);
    bool SetBoundInt(int which, bool enable, std::int32_t value);
    // False for a null callback or a full list; true if already present.
    bool AddChangeCallback(ConVarChangeCallback callback);

    // "%f", "%d" or the text itself. The real value, even for a secret.
    std::string ValueAsText() const;
    std::string DefaultAsText() const;

    ConVarType ValueType() const { return TypeOf(value_); }
    ConVarType DefaultType() const { return TypeOf(default_); }
    const ConVarValue& Value() const { return value_; }
    const ConVarValue& Default() const { return default_; }
    const ConVarBound& Minimum() const { return minimum_; }
    const ConVarBound& Maximum() const { return maximum_; }
    const std::vector<ConVarChangeCallback>& Callbacks() const { return callbacks_; }

    // A secret's value is never shown by the console (descriptions, lists,
    // echoed lines); handle owners still read it through ValueAsText.
    void MarkSecret() { secret_ = true; }
    bool IsSecret() const { return secret_; }

    static constexpr std::size_t kCallbackLimit = 255;

private:
    void Store(ConVarValue newValue);
    bool BoundsRefuse(ConVarType setterType) const;
    bool SetBound(int which, bool enable, ConVarBound bound);

    ConVarValue value_;
    ConVarValue default_;
    ConVarBound minimum_;
    ConVarBound maximum_;
    std::vector<ConVarChangeCallback> callbacks_;
    bool secret_ = false;
};

// One entry per distinct name: one variable, one alias, or 1 to 255 commands
// run in registration order.
struct RegistryEntry {
    std::string name;
    SymbolKind kind;
    std::vector<std::unique_ptr<ConsoleSymbol>> symbols;

    std::size_t CommandCount() const { return kind == SymbolKind::ConCommand ? symbols.size() : 0; }
};

class ConsoleRegistry {
public:
    using PrintHook = std::function<void(std::string_view text)>;

    static constexpr std::size_t kCapacity = 65535;
    static constexpr std::size_t kCommandLimit = 255;
    static constexpr std::size_t kArgumentLimit = 255;
    // Deepest nesting of lines run from aliases and exec'd files.
    static constexpr int kNestingLimit = 32;

    ConsoleRegistry();
    ~ConsoleRegistry();
    ConsoleRegistry(const ConsoleRegistry&) = delete;
    ConsoleRegistry& operator=(const ConsoleRegistry&) = delete;

    // --- output ---
    void SetPrintHook(PrintHook hook) { printHook_ = std::move(hook); }
    // printf-style; the finished text goes to the print hook (if any).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A finished text, verbatim.
    void PrintText(std::string_view text);

    // Prefix for files run by exec ("cfg/" in the server); empty for none.
    void SetConfigDirectory(std::string_view directory) { configDirectory_ = directory; }
    const std::string& ConfigDirectory() const { return configDirectory_; }

    // --- symbols --- (null on refusal; the registry owns what it returns)
    ConVar* RegisterFloatConVar(std::string_view name, float defaultValue, std::string_view help,
                                std::int32_t flags, bool hasMinimum, float minimum,
                                bool hasMaximum, float maximum);
    ConVar* RegisterIntConVar(std::string_view name, std::int32_t defaultValue,
                              std::string_view help, std::int32_t flags, bool hasMinimum,
                              std::int32_t minimum, bool hasMaximum, std::int32_t maximum);
    ConVar* RegisterStringConVar(std::string_view name, std::string_view defaultValue,
                                 std::string_view help, std::int32_t flags);
    ConCommand* RegisterConCommand(ConCommandHandler handler, std::string_view name,
                                   std::string_view help, std::int32_t flags);
    void DefineAlias(std::string_view name, std::string_view text);

    std::optional<std::size_t> FindEntry(std::string_view name) const;
    bool HasName(std::string_view name) const { return FindEntry(name).has_value(); }
    // The variable of that name, or null.
    ConVar* FindConVarByName(std::string_view name) const;

    // Remove the symbol from the console and destroy it. A symbol that is in
    // use by a running command or callback is destroyed when that returns.
    void UnregisterConVar(ConVar* var);
    void UnregisterConCommand(ConCommand* command);

    std::size_t EntryCount() const { return entries_.size(); }
    const RegistryEntry& Entry(std::size_t index) const { return entries_[index]; }

    // What help, find and a bare variable name print for an entry; secret
    // values are masked. Empty for an alias.
    std::string Describe(std::size_t entryIndex) const;
    std::string Describe(const RegistryEntry& entry) const;

    // The line with the arguments of every piece that assigns a secret
    // variable replaced by the mask; used before echoing or listing lines.
    std::string MaskSecretArguments(std::string_view line) const;

    // --- execution ---
    // Runs a whole console line: pieces split at ';' outside quotes, "//"
    // comments, aliases, commands, variable show/assign.
    void ExecuteLine(std::string_view line);

    // Accessors for the command being executed (the innermost one).
    std::uint8_t ArgCount() const { return argCount_; }
    // Element i of the argument vector (0 is the command name).
    std::optional<std::string> ArgString(unsigned index) const;
    std::optional<ConVarType> ArgType(unsigned index) const;
    std::optional<std::int32_t> ArgInt(unsigned index) const;
    std::optional<float> ArgFloat(unsigned index) const;
    // The raw rest of the command from its first argument; none without arguments.
    std::optional<std::string> ArgsAsString() const;

    // Classifies an argument text: Int, Float or String.
    static ConVarType ClassifyArgument(std::string_view text);

private:
    friend class ConVar;
    // While any scope is open, removed symbols are kept alive (a command may
    // unregister itself or a callback its own variable).
    class BusyScope {
    public:
        explicit BusyScope(ConsoleRegistry& registry) : registry_(registry) {
            ++registry_.busyDepth_;
        }
        ~BusyScope() {
            if (--registry_.busyDepth_ == 0) registry_.retired_.clear();
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        ConsoleRegistry& registry_;
    };

    ConVar* AddConVar(std::string_view name, ConVarValue initial, std::string_view help,
                      std::int32_t flags, ConVarBound minimum, ConVarBound maximum);
    void Retire(std::unique_ptr<ConsoleSymbol> symbol);
    bool IsRegistered(const ConCommand* command) const;
    // Returns true when the piece ended in a comment.
    bool ExecutePiece(const std::string& piece);
    void RunCommands(std::size_t entryIndex);
    void AssignFromArguments(ConVar& var);
    void ClearExecutionState();

    PrintHook printHook_;
    std::string configDirectory_;
    std::vector<RegistryEntry> entries_;

    // Execution state of the command being executed.
    std::string piece_;
    std::vector<std::string> argv_;
    std::size_t argsOffset_ = 0;
    std::uint8_t argCount_ = 0;

    int nestingDepth_ = 0;
    bool nestingAborted_ = false;
    // Symbols removed while commands or callbacks were running.
    int busyDepth_ = 0;
    std::vector<std::unique_ptr<ConsoleSymbol>> retired_;
};

extern ConsoleRegistry gConsoleRegistry;
