// The console registry's table of names: creating, finding and removing
// variables, commands and aliases, and describing them for the console.
#include "console_registry.h"

#include <algorithm>

#include "text_format.h"

// The one registry that MakeConsoleFrontEnd hands to whichever front end it builds, so the screen
// and the line console both run lines against this table.
ConsoleRegistry gConsoleRegistry;

ConsoleRegistry::ConsoleRegistry() = default;
ConsoleRegistry::~ConsoleRegistry() = default;

// The arguments are formatted in full before the hook is checked, so with no hook set the text is
// built and then dropped.
void ConsoleRegistry::Print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    PrintText(text);
}

// No hook means the text is discarded silently.
void ConsoleRegistry::PrintText(std::string_view text) {
    if (printHook_) printHook_(text);
}

// Linear scan with an exact, case-sensitive comparison. A returned index is valid only until
// entries_ changes, because an erase shifts every later entry down by one.
std::optional<std::size_t> ConsoleRegistry::FindEntry(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return i;
    }
    return std::nullopt;
}

// A command or alias under the name also yields null. A variable entry holds exactly one symbol,
// so front() is the variable.
ConVar* ConsoleRegistry::FindConVarByName(std::string_view name) const {
    const auto index = FindEntry(name);
    if (!index || entries_[*index].kind != SymbolKind::ConVar) return nullptr;
    return static_cast<ConVar*>(entries_[*index].symbols.front().get());
}

// While a command or callback runs (busyDepth_ > 0), the symbol moves into retired_ and outlives
// the call. Otherwise the parameter goes out of scope here and destroys it at once.
void ConsoleRegistry::Retire(std::unique_ptr<ConsoleSymbol> symbol) {
    if (busyDepth_ > 0) retired_.push_back(std::move(symbol));
}

// Checks run in this order: empty name, inverted bounds, capacity, name clash. The capacity check
// also applies when the variable would only replace an alias, so a full table refuses that too.
ConVar* ConsoleRegistry::AddConVar(std::string_view name, ConVarValue initial,
                                   std::string_view help, std::int32_t flags,
                                   ConVarBound minimum, ConVarBound maximum) {
    if (name.empty()) return nullptr;
    // Bounds are compared in the type of the initial value. For example, a float minimum of 5 with
    // a maximum of 1 is refused, while equal bounds pass. A text variable reaches here only with
    // both bounds disabled, so the check is skipped.
    if (minimum.enabled && maximum.enabled) {
        const bool inverted = TypeOf(initial) == ConVarType::Float
                                  ? maximum.floatValue < minimum.floatValue
                                  : maximum.intValue < minimum.intValue;
        if (inverted) return nullptr;
    }
    if (entries_.size() >= kCapacity) return nullptr;

    const auto index = FindEntry(name);
    // Only an alias can give up its name; an existing variable or command under the name refuses.
    if (index && entries_[*index].kind != SymbolKind::Alias) return nullptr;

    auto var = std::make_unique<ConVar>(*this, name, std::move(initial), help, flags, minimum,
                                        maximum);
    ConVar* created = var.get();
    if (index) {
        // A variable takes over an alias's name.
        RegistryEntry& entry = entries_[*index];
        // The alias is retired rather than destroyed, so a line that is expanding it right now
        // keeps its text alive.
        Retire(std::move(entry.symbols.front()));
        entry.symbols.clear();
        entry.kind = SymbolKind::ConVar;
        entry.symbols.push_back(std::move(var));
    } else {
        RegistryEntry entry{std::string(name), SymbolKind::ConVar, {}};
        entry.symbols.push_back(std::move(var));
        entries_.push_back(std::move(entry));
    }
    return created;
}

ConVar* ConsoleRegistry::RegisterFloatConVar(std::string_view name, float defaultValue,
                                             std::string_view help, std::int32_t flags,
                                             bool hasMinimum, float minimum, bool hasMaximum,
                                             float maximum) {
    // The has-flags become ConVarBound::enabled; the unused integer half of each bound stays zero.
    return AddConVar(name, defaultValue, help, flags,
                     ConVarBound{hasMinimum, ConVarType::Float, minimum, 0},
                     ConVarBound{hasMaximum, ConVarType::Float, maximum, 0});
}

ConVar* ConsoleRegistry::RegisterIntConVar(std::string_view name, std::int32_t defaultValue,
                                           std::string_view help, std::int32_t flags,
                                           bool hasMinimum, std::int32_t minimum,
                                           bool hasMaximum, std::int32_t maximum) {
    return AddConVar(name, defaultValue, help, flags,
                     ConVarBound{hasMinimum, ConVarType::Int, 0.0f, minimum},
                     ConVarBound{hasMaximum, ConVarType::Int, 0.0f, maximum});
}

ConVar* ConsoleRegistry::RegisterStringConVar(std::string_view name,
                                              std::string_view defaultValue,
                                              std::string_view help, std::int32_t flags) {
    const ConVarBound none{false, ConVarType::String, 0.0f, 0};
    // Both bounds are disabled, so a text variable never runs the inverted-bounds check.
    return AddConVar(name, std::string(defaultValue), help, flags, none, none);
}

ConCommand* ConsoleRegistry::RegisterConCommand(ConCommandHandler handler, std::string_view name,
                                                std::string_view help, std::int32_t flags) {
    // A command never fails on its own name alone. Commands of one name stack up, a command
    // displaces an alias, and only a variable refuses.
    if (handler == nullptr || name.empty()) return nullptr;
    auto command = std::make_unique<ConCommand>(*this, handler, name, help, flags);
    ConCommand* created = command.get();

    if (const auto index = FindEntry(name)) {
        RegistryEntry& entry = entries_[*index];
        switch (entry.kind) {
            case SymbolKind::ConVar: return nullptr;
            case SymbolKind::Alias:
                Retire(std::move(entry.symbols.front()));
                entry.symbols.clear();
                entry.kind = SymbolKind::ConCommand;
                break;
            case SymbolKind::ConCommand:
                // The entry already holds kCommandLimit (255) commands, so a 256th one is refused.
                if (entry.symbols.size() >= kCommandLimit) return nullptr;
                break;
        }
        entry.symbols.push_back(std::move(command));
        return created;
    }
    // Capacity matters only for a new name; stacking onto an existing entry adds no entry.
    if (entries_.size() >= kCapacity) return nullptr;
    RegistryEntry entry{std::string(name), SymbolKind::ConCommand, {}};
    entry.symbols.push_back(std::move(command));
    entries_.push_back(std::move(entry));
    return created;
}

// An empty name, or a full table for a new name, returns silently with no message.
void ConsoleRegistry::DefineAlias(std::string_view name, std::string_view text) {
    if (name.empty()) return;
    if (const auto index = FindEntry(name)) {
        RegistryEntry& entry = entries_[*index];
        if (entry.kind != SymbolKind::Alias) {
            Print("Cannot redefine registered convars/concommands.");
            return;
        }
        // An existing alias is rewritten in place, keeping its position in the table.
        static_cast<ConAlias*>(entry.symbols.front().get())->SetText(text);
        return;
    }
    if (entries_.size() >= kCapacity) return;
    RegistryEntry entry{std::string(name), SymbolKind::Alias, {}};
    entry.symbols.push_back(std::make_unique<ConAlias>(*this, name, text));
    entries_.push_back(std::move(entry));
}

// The pointer must be the very symbol stored under its name. A pointer whose name now belongs to
// another symbol, or to a different kind, changes nothing.
void ConsoleRegistry::UnregisterConVar(ConVar* var) {
    if (var == nullptr) return;
    const auto index = FindEntry(var->Name());
    if (!index) return;
    RegistryEntry& entry = entries_[*index];
    if (entry.kind != SymbolKind::ConVar || entry.symbols.front().get() != var) return;
    Retire(std::move(entry.symbols.front()));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void ConsoleRegistry::UnregisterConCommand(ConCommand* command) {
    if (command == nullptr) return;
    const auto index = FindEntry(command->Name());
    if (!index) return;
    RegistryEntry& entry = entries_[*index];
    if (entry.kind != SymbolKind::ConCommand) return;
    auto held = std::find_if(entry.symbols.begin(), entry.symbols.end(),
                             [command](const auto& symbol) { return symbol.get() == command; });
    if (held == entry.symbols.end()) return;
    Retire(std::move(*held));
    entry.symbols.erase(held);
    // The entry disappears only with its last command; the remaining same-name commands keep their
    // order.
    if (entry.symbols.empty()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));
}

// command must be non-null, since its name is read before any lookup.
bool ConsoleRegistry::IsRegistered(const ConCommand* command) const {
    const auto index = FindEntry(command->Name());
    if (!index || entries_[*index].kind != SymbolKind::ConCommand) return false;
    const auto& symbols = entries_[*index].symbols;
    return std::any_of(symbols.begin(), symbols.end(),
                       [command](const auto& symbol) { return symbol.get() == command; });
}

// An out-of-range index gives an empty string, the same result as an alias.
std::string ConsoleRegistry::Describe(std::size_t entryIndex) const {
    if (entryIndex >= entries_.size()) return {};
    return Describe(entries_[entryIndex]);
}

// For a command the text is the quoted name plus one "\n - help" line per command with non-empty
// help. For example, an int variable "x" with value 5, default 3 and minimum 0 gives "x" = "5" (
// def. "3" ) min. 0.
std::string ConsoleRegistry::Describe(const RegistryEntry& entry) const {
    if (entry.kind == SymbolKind::Alias) return {};
    std::string text = "\"" + entry.name + "\"";
    if (entry.kind == SymbolKind::ConCommand) {
        for (const auto& command : entry.symbols) {
            if (!command->Help().empty()) text += "\n - " + command->Help();
        }
        return text;
    }

    const auto& var = static_cast<const ConVar&>(*entry.symbols.front());
    const std::string value = var.IsSecret() ? std::string(kSecretMask) : var.ValueAsText();
    text += " = \"" + value + "\"";
    switch (var.DefaultType()) {
        case ConVarType::Float:
        case ConVarType::Int: {
            const bool isFloat = var.DefaultType() == ConVarType::Float;
            text += " ( def. \"" + var.DefaultAsText() + "\" )";
            for (const auto& [label, bound] : {std::pair{" min. ", &var.Minimum()},
                                               std::pair{" max. ", &var.Maximum()}}) {
                // A bound that is disabled, or whose type differs from the default's type, is left
                // out of the description.
                if (!bound->enabled || bound->type != var.DefaultType()) continue;
                text += label;
                // Float bounds use "%f", so a minimum of 0.5 shows as 0.500000.
                text += isFloat ? FormatText("%f", static_cast<double>(bound->floatValue))
                                : FormatText("%d", bound->intValue);
            }
            break;
        }
        case ConVarType::String: text += "  ( def. \"" + var.DefaultAsText() + "\" )"; break;
    }
    if (!var.Help().empty()) text += "\n - " + var.Help();
    return text;
}
