/*
 * Asks a server for its information without connecting. A short-lived RakNet peer sends an
 * unconnected ping and drains incoming packets until a pong arrives or the timeout passes. The
 * pong's reply bytes are split at 0x01 into a ServerPingReply, and ToJson prints that reply as one
 * JSON line.
 */
#include "client/server_ping.h"

#include <charconv>
#include <thread>

#include "MessageIdentifiers.h"
#include "RakPeerInterface.h"
#include "client/json_writer.h"

namespace {

std::optional<int> ToInt(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars rejects empty text, a leading '+' or space, and values that overflow int, and the
    // end check refuses trailing bytes, so "12a" gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ServerPingReply> ParseServerInfo(const std::string& reply) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : reply) {
        if (c == '\x01') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // Every field, the last one included, must end in 0x01, so trailing bytes or any count other
    // than seven make the reply malformed.
    if (!field.empty() || fields.size() != 7) return std::nullopt;
    const auto players = ToInt(fields[3]);
    const auto capacity = ToInt(fields[4]);
    // Fields 3 and 4 must be whole decimal numbers and field 5 exactly "0" or "1"; field 6 is
    // checked only by the count and survives only inside raw.
    if (!players || !capacity || (fields[5] != "0" && fields[5] != "1")) return std::nullopt;
    return ServerPingReply{fields[0], fields[1], fields[2], *players, *capacity, fields[5] == "1", reply};
}

std::optional<ServerPingReply> PingServer(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor socket(0, nullptr);
    std::optional<ServerPingReply> result;
    // Port 0 lets the system choose a local port, and the false argument asks for a reply even
    // when the server accepts no connections.
    if (peer->Startup(1, &socket, 1) == RakNet::RAKNET_STARTED && peer->Ping(host.c_str(), port, false)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // A pong that fails to parse leaves result empty, so waiting goes on until a good reply
        // arrives or the deadline passes.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            for (RakNet::Packet* packet = peer->Receive(); packet != nullptr; packet = peer->Receive()) {
                // ID_UNCONNECTED_PONG, a 4-byte time, then the server's reply bytes.
                constexpr unsigned kHeader = 1 + sizeof(RakNet::TimeMS);
                if (packet->length >= kHeader && packet->data[0] == ID_UNCONNECTED_PONG) {
                    result = ParseServerInfo(
                        std::string(reinterpret_cast<const char*>(packet->data) + kHeader, packet->length - kHeader));
                }
                peer->DeallocatePacket(packet);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Shutdown and destruction run whether or not Startup or Ping succeeded, so the peer is
    // released on every path.
    peer->Shutdown(0);
    RakNet::RakPeerInterface::DestroyInstance(peer);
    return result;
}

std::string ToJson(const ServerPingReply& reply) {
    JsonObject object;
    object.Add("hostname", reply.hostname).Add("gamemode", reply.gamemode).Add("location", reply.location);
    object.Add("players", reply.players).Add("maxPlayers", reply.maxPlayers).Add("password", reply.password ? 1 : 0);
    return object.Finish();
}
