/*
 * Turns one line of a bot action script into a BotAction. ParseBotAction splits the line into
 * whitespace-separated words, handles blank and '#' lines, an optional leading "@K" bot selector,
 * and the wait and quit verbs, then passes the verb, its words and the raw remainder of the line
 * to ParsePerform. ParsePerform builds a closure that sends one typed record through GameClient.
 * Numeric arguments go through ParseNumber, which requires the whole word to be consumed and, for
 * integers, the value to fit the target field. ParseArgs demands exactly one word per output after
 * the verb.
 */
#include "client/bot/bot_actions.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace {

using protocol::ServerProcedure;

// Runs of whitespace separate words, so no word is ever empty; a blank line yields no words.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        char* end = nullptr;
        value = static_cast<T>(std::strtod(text.c_str(), &end));
        return !text.empty() && end == text.c_str() + text.size();
    } else {
        long long wide = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
        if (error != std::errc() || end != text.data() + text.size()) return false;
        if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) return false;
        value = static_cast<T>(wide);
        return true;
    }
}

// Parses args[first..] into the given outputs, in order; false on a count or number mismatch.
template <typename... T>
bool ParseArgs(const std::vector<std::string>& args, T&... values) {
    if (args.size() != sizeof...(T) + 1) return false;
    std::size_t index = 1;
    return (ParseNumber(args[index++], values) && ...);
}

template <ServerProcedure P>
std::function<void(GameClient&)> Sending(const protocol::RecordOfT<P>& record) {
    return [record](GameClient& client) { client.Send<P>(record); };
}

// Returns none for an unknown verb or bad arguments. Verbs without arguments require the verb to
// stand alone, so "jump 1" is rejected.
std::optional<std::function<void(GameClient&)>> ParsePerform(const std::string& verb,
                                                              const std::vector<std::string>& args,
                                                              const std::string& rest) {
    if (verb == "move") {
        float x, y, z, angle;
        if (!ParseArgs(args, x, y, z, angle)) return std::nullopt;
        return Sending<ServerProcedure::PlayerMove>(MakeMove(x, y, z, angle));
    }
    if (verb == "jump" && args.size() == 1) return Sending<ServerProcedure::PlayerJump>({});
    if (verb == "duck") {
        NetworkPlayerDuckData duck{};
        if (!ParseArgs(args, duck.ducking)) return std::nullopt;
        return Sending<ServerProcedure::PlayerDuck>(duck);
    }
    if (verb == "enter") {
        NetworkPlayerEntranceInVehicleData entrance{};
        if (!ParseArgs(args, entrance.seat)) return std::nullopt;
        return Sending<ServerProcedure::PlayerEntranceInVehicle>(entrance);
    }
    if (verb == "cancelenter" && args.size() == 1) return Sending<ServerProcedure::PlayerCancelEntranceInVehicle>({});
    if (verb == "exit" && args.size() == 1) return Sending<ServerProcedure::PlayerExitFromVehicle>({});
    if (verb == "fire") {
        NetworkPlayerFireData fire{};
        if (!ParseArgs(args, fire.weapon, fire.targetPlayerId, fire.targetHealth, fire.targetArmour)) {
            return std::nullopt;
        }
        return Sending<ServerProcedure::PlayerFire>(fire);
    }
    if (verb == "aim") {
        NetworkPlayerAimData aim{};
        if (!ParseArgs(args, aim.weapon)) return std::nullopt;
        return Sending<ServerProcedure::PlayerAim>(aim);
    }
    if (verb == "weapon") {
        NetworkPlayerWeaponChangeData weapon{};
        if (!ParseArgs(args, weapon.weapon)) return std::nullopt;
        return Sending<ServerProcedure::PlayerWeaponChange>(weapon);
    }
    if (verb == "health") {
        NetworkPlayerHealthAndArmorChangeData health{};
        if (!ParseArgs(args, health.health, health.armour)) return std::nullopt;
        return Sending<ServerProcedure::PlayerHealthAndArmorChange>(health);
    }
    if (verb == "spawn") {
        NetworkPlayerSpawnRequestData spawn{};
        if (!ParseArgs(args, spawn.classIndex)) return std::nullopt;
        return Sending<ServerProcedure::PlayerSpawnRequest>(spawn);
    }
    if (verb == "model") {
        NetworkPlayerModelChangeData model{};
        if (!ParseArgs(args, model.model)) return std::nullopt;
        return Sending<ServerProcedure::PlayerModelChange>(model);
    }
    if (verb == "components") {
        NetworkPlayerComponentsChangeData components{};
        // 23 words are the verb plus 11 values for componentsA (args[1..11]) and 11 for
        // componentsB (args[12..22]).
        if (args.size() != 23) return std::nullopt;
        for (std::size_t i = 0; i < 11; ++i) {
            if (!ParseNumber(args[1 + i], components.componentsA[i]) ||
                !ParseNumber(args[12 + i], components.componentsB[i])) {
                return std::nullopt;
            }
        }
        return Sending<ServerProcedure::PlayerComponentsChange>(components);
    }
    // chat takes the raw rest of the line and ignores word splitting; "chat" alone sends empty
    // text.
    if (verb == "chat") return Sending<ServerProcedure::PlayerChat>(MakeChat(rest));
    if (verb == "rawconnect") {
        int16_t version;
        // Sends the given version instead of protocol::kProtocolVersion, with requestId 0.
        if (args.size() != 3 || !ParseNumber(args[1], version)) return std::nullopt;
        const std::string name = args[2];
        return [version, name](GameClient& client) { client.RequestConnection(version, name, 0); };
    }
    return std::nullopt;
}

}  // namespace

std::optional<BotAction> ParseBotAction(const std::string& line, std::string& error) {
    std::string text = line;
    BotAction action;
    std::vector<std::string> words = Split(text);
    // words[0][0] is valid because Split never yields empty words. Blank and comment lines become
    // a Perform action whose closure does nothing.
    if (words.empty() || words[0][0] == '#') {
        action.perform = [](GameClient&) {};
        return action;
    }
    if (words[0][0] == '@') {
        // A bare "@" leaves empty text, which fails to parse; "@-1" parses but is rejected by the
        // sign check.
        if (!ParseNumber(words[0].substr(1), action.onlyBot) || action.onlyBot < 0) {
            error = "bad bot index '" + words[0] + "'";
            return std::nullopt;
        }
        // The selector is cut from text as well as from words, so the chat remainder is taken from
        // what follows it. find locates the selector at its first occurrence, which is the start
        // of the line.
        text = text.substr(text.find(words[0]) + words[0].size());
        words.erase(words.begin());
        if (words.empty()) {
            error = "missing action after '@'";
            return std::nullopt;
        }
    }
    const std::string& verb = words[0];
    if (verb == "wait") {
        action.kind = BotAction::Kind::Wait;
        // wait needs exactly one non-negative integer in milliseconds.
        if (ParseArgs(words, action.waitMs) && action.waitMs >= 0) return action;
        error = "usage: wait MS";
        return std::nullopt;
    }
    // quit followed by more words falls through to ParsePerform, which does not know the verb and
    // rejects it.
    if (verb == "quit" && words.size() == 1) {
        action.kind = BotAction::Kind::Quit;
        return action;
    }
    // The chat text is the rest of the line after "chat ", spaces kept.
    std::string rest;
    // rest is everything after the verb and one following character. "chat  hi" gives " hi",
    // keeping the second space, while "chat" alone leaves rest empty because at + 4 equals the
    // size.
    if (const auto at = text.find(verb); at != std::string::npos && at + verb.size() < text.size()) {
        rest = text.substr(at + verb.size() + 1);
    }
    if (auto perform = ParsePerform(verb, words, rest)) {
        action.perform = std::move(*perform);
        return action;
    }
    // The error quotes the whole original line, including any "@K" selector.
    error = "bad action '" + line + "'";
    return std::nullopt;
}
