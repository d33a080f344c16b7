// The <index> argument of the fs_ and plugin_ commands, read one way for both.
#pragma once

#include <cstdint>
#include <optional>

#include "console/console_registry.h"

struct IndexArgument {
    std::int32_t value;  // as typed, for the messages ("%d")
    std::uint8_t index;  // its low 8 bits: the slot it selects (256 acts on 0, -1 on 255)
};

// Argument 1 of the command being executed, when it is present and classified
// as an integer ("-" alone reads as 0); none means: print the usage text.
// Further arguments are ignored.
inline std::optional<IndexArgument> ReadIndexArgument(const ConsoleRegistry& registry) {
    if (registry.ArgCount() < 1 || registry.ArgType(1) != ConVarType::Int) return std::nullopt;
    const std::optional<std::int32_t> value = registry.ArgInt(1);
    if (!value) return std::nullopt;
    return IndexArgument{*value, static_cast<std::uint8_t>(*value)};
}
