// The action lines zublark-bot reads, one per line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/game_client.h"

struct BotAction {
    enum class Kind { Perform, Wait, Quit };
    Kind kind = Kind::Perform;
    int waitMs = 0;
    int onlyBot = -1;  // "@K action": only bot K performs it; -1: every bot
    std::function<void(GameClient&)> perform;
};

// Parses one line; blank lines and lines starting with '#' give an action that does nothing.
// On a malformed line returns none and sets `error`.
std::optional<BotAction> ParseBotAction(const std::string& line, std::string& error);
