/*
 * Builds the ping reply by appending each field and a 0x01 byte in turn; for example host "A",
 * gamemode "B", 3 of 10 players, no password gives A, B, World, 3, 10, 0 and an empty field, each
 * 0x01-terminated.
 */
#include "server/network/server_info.h"

namespace {

constexpr char kSeparator = '\x01';
constexpr std::size_t kMaxHostname = 200;
constexpr std::size_t kMaxGamemode = 150;

}  // namespace

std::string BuildServerInfo(const ServerInfoFields& fields) {
    std::string info;
    for (const std::string& field :
         {fields.hostname.substr(0, kMaxHostname), fields.gamemode.substr(0, kMaxGamemode), std::string("World"),
          std::to_string(fields.players), std::to_string(fields.capacity),
          std::string(fields.password ? "1" : "0"), std::string()}) {
        info += field;
        info += kSeparator;
    }
    return info;
}
