// Construction of the symbol kinds held by the console registry.
#include "console_registry.h"

// Stores the registry reference, kind, name, help and flags; each derived symbol passes its own
// SymbolKind through here, and nothing else is set up.
ConsoleSymbol::ConsoleSymbol(ConsoleRegistry& registry, SymbolKind kind, std::string_view name,
                             std::string_view help, std::int32_t flags)
    : registry_(registry), kind_(kind), name_(name), help_(help), flags_(flags) {}

ConCommand::ConCommand(ConsoleRegistry& registry, ConCommandHandler handler,
                       std::string_view name, std::string_view help, std::int32_t flags)
    : ConsoleSymbol(registry, SymbolKind::ConCommand, name, help, flags), handler_(handler) {}

// An alias keeps its expansion text in the help field, and its flags are always zero.
ConAlias::ConAlias(ConsoleRegistry& registry, std::string_view name, std::string_view text)
    : ConsoleSymbol(registry, SymbolKind::Alias, name, text, 0) {}
