// The real zublark-server with real clients over loopback UDP: admission, refusals, the
// welcome, departure, every relay rule, the ping reply and the password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/game_client.h"
#include "client/server_ping.h"
#include "server_process.h"

namespace {

using namespace std::chrono_literals;
using protocol::ServerProcedure;

// Bounds every wait on the server process, its log, its ping reply and the clients.
constexpr auto kTimeout = 15s;

// A gamemode with one class and one vehicle; it refuses the name "Rejected" and the
// chat line "secret".
const char* const kGamemode = R"(
function OnGameModeInit() {
    addPlayerClass(7, 1.5, 2.5, 3.5, 90.0, 1, 10, 2, 20, 3, 30);
    CreateCar(400, 10.0, 20.0, 30.0, 45.0, 3, 4);
}
function OnPlayerConnect(playerid, name) {
    if (name == "Rejected") return 0;
    return 1;
}
function OnPlayerText(playerid, text) {
    if (text == "secret") return 0;
    return 1;
}
)";

// Builds the config from cfg and, when asked, adds the gamemode file plus a host_gamemode line
// naming it. A failed start prints the server log, but the pointer is still returned.
std::unique_ptr<ServerProcess> StartServer(const std::string& cfg, bool withGamemode) {
    std::map<std::string, std::string> files;
    std::string lines = cfg;
    if (withGamemode) {
        files["gamemodes/test.nut"] = kGamemode;
        lines += "\nhost_gamemode \"test.nut\"";
    }
    auto server = std::make_unique<ServerProcess>(lines, files, !withGamemode);
    EXPECT_TRUE(server->Start()) << server->Log();
    return server;
}

bool IsEvent(const ClientMessage& message, ConnectionEvent event) {
    const auto* received = std::get_if<ReceivedEvent>(&message);
    return received != nullptr && received->event == event;
}

// Opens only the transport connection. No slot is requested, so the server has not admitted this
// client.
std::unique_ptr<GameClient> Connect(const ServerProcess& server, const std::string& password = "") {
    auto client = std::make_unique<GameClient>();
    EXPECT_TRUE(client->Connect("127.0.0.1", server.Port(), password));
    EXPECT_TRUE(client->WaitFor([](const ClientMessage& m) { return IsEvent(m, ConnectionEvent::Connected); },
                                kTimeout));
    return client;
}

// Requests a slot with the current protocol version and request id 42. It then waits for the info
// reply and for the client's own announcement, so the whole welcome is already queued when it
// returns.
std::unique_ptr<GameClient> Join(const ServerProcess& server, const std::string& name) {
    auto client = Connect(server);
    client->RequestConnection(protocol::kProtocolVersion, name, 42);
    const auto info = client->WaitForCall("RecieveClientInfo", kTimeout);
    EXPECT_TRUE(info) << name;
    // The own announcement closes the welcome.
    EXPECT_TRUE(client->WaitForCall("RecieveClientConnection", kTimeout)) << name;
    return client;
}

template <typename Record>
Record RecordOf(const std::optional<ReceivedCall>& call) {
    EXPECT_TRUE(call);
    // Falls back to a default record when no call arrived, so the test can go on after the failed
    // expectation.
    return call ? std::get<Record>(call->record) : Record{};
}

int32_t ErrorCodeOf(const std::optional<ReceivedCall>& call) {
    return RecordOf<NetworkPlayerConnectionErrorData>(call).errorCode;
}

// Calls whose name is `call` that are queued at the client now.
std::vector<ReceivedCall> Queued(GameClient& client, const std::string& call) {
    // Poll brings in whatever has arrived. The inbox is only read here, so the matching calls stay
    // queued.
    client.Poll();
    std::vector<ReceivedCall> calls;
    for (const auto& message : client.Inbox()) {
        if (const auto* received = std::get_if<ReceivedCall>(&message); received && received->call == call) {
            calls.push_back(*received);
        }
    }
    return calls;
}

// Everything the server sends one client goes out in order on one channel, so once the
// marker (a jump of `sender`) arrives, anything sent before it has arrived too.
void SyncWithJump(GameClient& sender, GameClient& observer) {
    // Sends an empty jump record. The observer's wait consumes the marker jump.
    sender.Send<ServerProcedure::PlayerJump>({});
    ASSERT_TRUE(observer.WaitForCall("RecievePlayerJump", kTimeout));
}

TEST(ServerAdmission, RefusalsSendTheirCodesAndLogTheirLines) {
    auto server = StartServer("", false);

    auto oldClient = Connect(*server);
    // Version 4 is refused with code 1 and then disconnected. The refusal is sent to the pending
    // object id because no slot was ever given.
    oldClient->RequestConnection(4, "Old", 1);
    const auto versionError = oldClient->WaitForCall("RecieveClientConnectionError", kTimeout);
    EXPECT_EQ(ErrorCodeOf(versionError), 1);
    EXPECT_EQ(versionError->objectId, protocol::kPendingObjectId);
    EXPECT_TRUE(oldClient->WaitFor([](const ClientMessage& m) { return IsEvent(m, ConnectionEvent::Disconnected); },
                                   kTimeout));
    EXPECT_TRUE(server->WaitForLog("Client has different protocol version.", kTimeout));

    auto nameless = Connect(*server);
    // An empty name is refused with code 2.
    nameless->RequestConnection(protocol::kProtocolVersion, "", 2);
    EXPECT_EQ(ErrorCodeOf(nameless->WaitForCall("RecieveClientConnectionError", kTimeout)), 2);
    EXPECT_TRUE(nameless->WaitFor([](const ClientMessage& m) { return IsEvent(m, ConnectionEvent::Disconnected); },
                                  kTimeout));
    EXPECT_TRUE(server->WaitForLog("Client has invalid name.", kTimeout));

    // Neither refusal took a slot: the next player is player 0.
    auto admitted = Join(*server, "Ann");
    EXPECT_EQ(admitted->PlayerId(), 0);
    // A second request on a connection that already holds a slot gets code 3. The connection keeps
    // its slot.
    admitted->RequestConnection(protocol::kProtocolVersion, "Ann", 3);
    EXPECT_EQ(ErrorCodeOf(admitted->WaitForCall("RecieveClientConnectionError", kTimeout)), 3);
    EXPECT_TRUE(server->WaitForLog("Player Ann has tried to connect twice.", kTimeout));
    // Still in the game with the same slot.
    admitted->Send<ServerProcedure::PlayerChat>(MakeChat("still here"));
    // The chat comes back to its own sender with player id 0, which proves the slot was kept.
    const auto chat = RecordOf<NetworkPlayerChatData>(admitted->WaitForCall("RecievePlayerChat", kTimeout));
    EXPECT_EQ(chat.playerId, 0);

    const std::string log = server->Log();
    // Three connections were opened: Old, the nameless client and Ann. Each produced exactly one
    // request line and one connection line.
    EXPECT_EQ(server->CountInLog("New connection request"), 3);
    EXPECT_EQ(server->CountInLog("New connection from 127.0.0.1:"), 3);
    EXPECT_LT(log.find("<"), log.find("New connection request"));
    // For the first connection, its request line is logged before its "from" line.
    EXPECT_LT(log.find("New connection request"), log.find("New connection from"));
    EXPECT_EQ(server->CountInLog("Player Ann[0] connected"), 1);
    // Refused connections leave without a departure line.
    EXPECT_EQ(server->CountInLog("disconnected"), 0);
    EXPECT_EQ(server->Quit(), 0);
}

TEST(ServerAdmission, ScriptRefusalAndSuppressedChat) {
    auto server = StartServer("", true);
    auto rejected = Connect(*server);
    rejected->RequestConnection(protocol::kProtocolVersion, "Rejected", 1);
    // The gamemode returns 0 for this name, which the client receives as code 5.
    EXPECT_EQ(ErrorCodeOf(rejected->WaitForCall("RecieveClientConnectionError", kTimeout)), 5);
    EXPECT_TRUE(server->WaitForLog("Server script has disabled new client.", kTimeout));

    auto speaker = Join(*server, "Speaker");
    EXPECT_EQ(speaker->PlayerId(), 0);  // the refused client's slot is free again
    auto listener = Join(*server, "Listener");
    speaker->Send<ServerProcedure::PlayerChat>(MakeChat("secret"));
    // The jump follows the suppressed chat, so once the jump arrives, the chat would already be
    // queued if it had been relayed.
    SyncWithJump(*speaker, *listener);
    EXPECT_TRUE(Queued(*listener, "RecievePlayerChat").empty());
    speaker->Send<ServerProcedure::PlayerChat>(MakeChat("open"));
    const auto heard = RecordOf<NetworkPlayerChatData>(listener->WaitForCall("RecievePlayerChat", kTimeout));
    EXPECT_STREQ(heard.text, "open");
    // The sender gets its own line, and never the suppressed one.
    const auto own = RecordOf<NetworkPlayerChatData>(speaker->WaitForCall("RecievePlayerChat", kTimeout));
    EXPECT_STREQ(own.text, "open");
}

TEST(ServerAdmission, WelcomeSendsPlayersThenVehiclesThenTheNewcomer) {
    auto server = StartServer("", true);
    auto first = Join(*server, "Bob");
    // The duplicate name makes the second Bob "(1)Bob", prefixed with its slot.
    auto second = Join(*server, "Bob");
    EXPECT_TRUE(server->WaitForLog("Player (1)Bob[1] connected", kTimeout));
    EXPECT_TRUE(first->WaitForCall("RecieveClientConnection", kTimeout));  // the second Bob's arrival
    // Emptied so that only the newcomer's arrival is inspected from here on.
    first->Inbox().clear();
    second->Inbox().clear();

    auto newcomer = Connect(*server);
    newcomer->RequestConnection(protocol::kProtocolVersion, "Cid", 77);
    ASSERT_TRUE(newcomer->WaitForCall("RecieveClientConnection", kTimeout));
    std::vector<ReceivedCall> calls;
    for (const auto& message : newcomer->Inbox()) {
        if (const auto* call = std::get_if<ReceivedCall>(&message)) calls.push_back(*call);
    }
    // The welcome arrives in this order: the info reply, the full updates of players 0 and 1 in
    // slot order, and then the vehicle.
    ASSERT_EQ(calls.size(), 4u);  // the own announcement was taken out by WaitForCall
    EXPECT_EQ(calls[0].call, "RecieveClientInfo");
    EXPECT_EQ(calls[0].objectId, protocol::kPendingObjectId);
    const auto info = std::get<NetworkClientInfoData>(calls[0].record);
    EXPECT_EQ(info.playerId, 2);
    // The request id echoes the 77 the newcomer sent.
    EXPECT_EQ(info.requestId, 77);
    EXPECT_EQ(calls[1].call, "RecievePlayerFullUpdate");
    EXPECT_STREQ(std::get<NetworkPlayerFullUpdateData>(calls[1].record).name, "Bob");
    EXPECT_EQ(calls[2].call, "RecievePlayerFullUpdate");
    EXPECT_STREQ(std::get<NetworkPlayerFullUpdateData>(calls[2].record).name, "(1)Bob");
    EXPECT_EQ(calls[3].call, "RecieveVehicleFullUpdate");
    const auto vehicle = std::get<NetworkVehicleFullUpdateData>(calls[3].record);
    EXPECT_EQ(vehicle.vehicleId, 0);
    EXPECT_EQ(vehicle.model, 400);
    // Matches the y coordinate passed to CreateCar in the gamemode.
    EXPECT_EQ(vehicle.position[1], 20.0f);
    EXPECT_EQ(vehicle.color1, 3);
    EXPECT_EQ(vehicle.color2, 4);
    // Every welcome call after the info reply is addressed to the newcomer's object id for slot 2.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].objectId, protocol::ClientObjectId(2));

    for (GameClient* other : {first.get(), second.get()}) {
        const auto announced = other->WaitForCall("RecieveClientConnection", kTimeout);
        const auto record = RecordOf<NetworkPlayerFullUpdateData>(announced);
        EXPECT_EQ(record.playerId, 2);
        EXPECT_STREQ(record.name, "Cid");
        // Each existing player receives the newcomer's announcement addressed to its own object
        // id.
        EXPECT_EQ(announced->objectId, protocol::ClientObjectId(other->PlayerId()));
        EXPECT_TRUE(Queued(*other, "RecieveClientInfo").empty());  // meant for the newcomer only
    }
}

TEST(ServerAdmission, DepartureIsAnnouncedAndTheSlotIsReused) {
    auto server = StartServer("hostname \"Departures\"", false);
    auto bob = Join(*server, "Bob");
    auto ann = Join(*server, "Ann");
    // The ping reply counts both admitted players.
    EXPECT_EQ(PingServer("127.0.0.1", server->Port(), kTimeout)->players, 2);

    bob->Disconnect();
    const auto gone = RecordOf<NetworkPlayerDisconnectionData>(ann->WaitForCall("RecieveClientDisconnection", kTimeout));
    EXPECT_EQ(gone.playerId, 0);
    EXPECT_TRUE(server->WaitForLog("Player Bob disconnected", kTimeout));
    EXPECT_EQ(PingServer("127.0.0.1", server->Port(), kTimeout)->players, 1);

    // Bob's departure freed both the name and slot 0, so he returns without the prefix and in slot
    // 0.
    auto bobAgain = Join(*server, "Bob");  // the name is free again, and so is slot 0
    EXPECT_EQ(bobAgain->PlayerId(), 0);
    // The first Bob already wrote the same line, so the wait asks for two occurrences.
    EXPECT_TRUE(server->WaitForLog("Player Bob[0] connected", kTimeout, 2));

    // A connection that never asked for a slot leaves no trace.
    auto silent = Connect(*server);
    silent->Disconnect();
    // The jump gives the server time to process the silent client's departure before the log is
    // counted.
    SyncWithJump(*bobAgain, *ann);
    // Bob's departure is still the only departure logged.
    EXPECT_EQ(server->CountInLog("disconnected"), 1);
    EXPECT_TRUE(Queued(*ann, "RecieveClientDisconnection").empty());
}

class ServerRelay : public ::testing::Test {
protected:
    // The actor is player 0 and the observer player 1. Both inboxes are cleared so that each relay
    // starts empty.
    void SetUp() override {
        server = StartServer("", true);
        actor = Join(*server, "Actor");
        observer = Join(*server, "Observer");
        ASSERT_EQ(actor->PlayerId(), 0);
        ASSERT_EQ(observer->PlayerId(), 1);
        ASSERT_TRUE(actor->WaitForCall("RecieveClientConnection", kTimeout));  // the observer's arrival
        actor->Inbox().clear();
        observer->Inbox().clear();
    }

    // Sends a record and returns what the observer received, or none when the record
    // was withheld (a jump sent after it arrived first).
    template <ServerProcedure P>
    std::optional<ReceivedCall> Relay(const protocol::RecordOfT<P>& record, const std::string& call) {
        actor->Send<P>(record);
        SyncWithJump(*actor, *observer);
        // Only the observer is checked for the relayed call, and its inbox is cleared afterwards
        // so the next relay starts fresh.
        auto received = Queued(*observer, call);
        observer->Inbox().clear();
        if (received.empty()) return std::nullopt;
        EXPECT_EQ(received.size(), 1u);
        // The observer is player 1, so relays to it are addressed to ClientObjectId(1).
        EXPECT_EQ(received[0].objectId, protocol::ClientObjectId(1));
        return received[0];
    }

    // The actor's state as a newcomer sees it.
    NetworkPlayerFullUpdateData SeenByNewcomer(int16_t playerId) {
        // Each call joins a new client with a fresh name, such as Newcomer1 and then Newcomer2,
        // because a repeated name would be made unique. Each call therefore also adds a player.
        auto newcomer = Join(*server, "Newcomer" + std::to_string(++newcomers));
        newcomer->Poll();
        for (const auto& message : newcomer->Inbox()) {
            const auto* call = std::get_if<ReceivedCall>(&message);
            if (call && call->call == "RecievePlayerFullUpdate") {
                const auto record = std::get<NetworkPlayerFullUpdateData>(call->record);
                // Returns the first full update found for the requested player.
                if (record.playerId == playerId) return record;
            }
        }
        ADD_FAILURE() << "no full update of player " << playerId;
        return {};
    }

    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<GameClient> actor;
    std::unique_ptr<GameClient> observer;
    int newcomers = 0;
};

TEST_F(ServerRelay, MovesCarryTheSendersSlotAndTheOpaqueBytesAndAreWithheldInAVehicle) {
    NetworkPlayerMoveData move = MakeMove(1, 2, 3, 90, 0xDDCCBBAA);
    move.playerId = 7;  // never trusted
    const auto relayed = Relay<ServerProcedure::PlayerMove>(move, "RecievePlayerMove");
    ASSERT_TRUE(relayed);
    const auto record = std::get<NetworkPlayerMoveData>(relayed->record);
    // The claimed player id 7 is replaced with the sender's slot 0.
    EXPECT_EQ(record.playerId, 0);
    EXPECT_EQ(record.position[2], 3.0f);
    EXPECT_EQ(std::memcmp(record.opaque20, move.opaque20, 4), 0);
    // A move is never sent back to its own sender.
    EXPECT_TRUE(Queued(*actor, "RecievePlayerMove").empty());  // never back to the sender

    NetworkPlayerEntranceInVehicleData entrance{};
    entrance.seat = 1;
    entrance.opaque2[0] = 0x5A;
    const auto entered = Relay<ServerProcedure::PlayerEntranceInVehicle>(entrance, "RecievePlayerEntranceInVehicle");
    ASSERT_TRUE(entered);
    EXPECT_EQ(std::get<NetworkPlayerEntranceInVehicleData>(entered->record).seat, 1);
    EXPECT_EQ(std::get<NetworkPlayerEntranceInVehicleData>(entered->record).opaque2[0], 0x5A);

    // After an entrance with seat 1 the actor counts as in a vehicle, so its moves are withheld.
    EXPECT_FALSE(Relay<ServerProcedure::PlayerMove>(MakeMove(50, 60, 70, 0), "RecievePlayerMove"));
    // Stored although withheld.
    const auto stored = SeenByNewcomer(0);
    EXPECT_EQ(stored.position[0], 50.0f);
    // A newcomer's full update shows both the withheld position and the seat.
    EXPECT_EQ(stored.seat, 1);

    // Leaving the vehicle lets moves through again.
    EXPECT_TRUE(Relay<ServerProcedure::PlayerExitFromVehicle>({}, "RecievePlayerExitFromVehicle"));
    EXPECT_TRUE(Relay<ServerProcedure::PlayerMove>(MakeMove(5, 6, 7, 0), "RecievePlayerMove"));

    // Entering again, then a cancelled entrance, also lets moves through.
    EXPECT_TRUE(Relay<ServerProcedure::PlayerEntranceInVehicle>(entrance, "RecievePlayerEntranceInVehicle"));
    EXPECT_TRUE(Relay<ServerProcedure::PlayerCancelEntranceInVehicle>({}, "RecievePlayerCancelEntranceInVehicle"));
    EXPECT_TRUE(Relay<ServerProcedure::PlayerMove>(MakeMove(5, 6, 7, 0), "RecievePlayerMove"));

    // An entrance with seat 0xFF only clears the flag and is not relayed.
    EXPECT_TRUE(Relay<ServerProcedure::PlayerEntranceInVehicle>(entrance, "RecievePlayerEntranceInVehicle"));
    entrance.seat = protocol::kNoSeat;
    // This entrance is dropped, yet the move that follows it is relayed.
    EXPECT_FALSE(Relay<ServerProcedure::PlayerEntranceInVehicle>(entrance, "RecievePlayerEntranceInVehicle"));
    EXPECT_TRUE(Relay<ServerProcedure::PlayerMove>(MakeMove(5, 6, 7, 0), "RecievePlayerMove"));
}

TEST_F(ServerRelay, FireRulesForTargets) {
    NetworkPlayerFireData fire{};
    fire.weapon = 22;
    // Target -1 is relayed as a plain shot, with the opaque bytes intact.
    fire.targetPlayerId = -1;
    fire.opaque4[0] = 0x11;
    fire.opaque17[6] = 0x77;
    const auto missed = Relay<ServerProcedure::PlayerFire>(fire, "RecievePlayerFire");
    ASSERT_TRUE(missed);
    EXPECT_EQ(std::get<NetworkPlayerFireData>(missed->record).opaque17[6], 0x77);

    fire.weapon = 23;
    // Slot 5 holds no player here, so this fire is dropped.
    fire.targetPlayerId = 5;  // an empty slot
    fire.targetHealth = 1;
    EXPECT_FALSE(Relay<ServerProcedure::PlayerFire>(fire, "RecievePlayerFire"));

    fire.targetPlayerId = 1;
    fire.targetHealth = 50;
    fire.targetArmour = 0;
    const auto hit = Relay<ServerProcedure::PlayerFire>(fire, "RecievePlayerFire");
    ASSERT_TRUE(hit);
    const auto record = std::get<NetworkPlayerFireData>(hit->record);
    // A hit is relayed stamped with the shooter's slot 0, while target and opaque bytes pass
    // through unchanged.
    EXPECT_EQ(record.playerId, 0);
    EXPECT_EQ(record.targetPlayerId, 1);
    EXPECT_EQ(record.targetHealth, 50);
    EXPECT_EQ(record.opaque4[0], 0x11);

    // The hit's target health and armour are stored on player 1. Each call joins another newcomer
    // to read them.
    EXPECT_EQ(SeenByNewcomer(1).health, 50);
    EXPECT_EQ(SeenByNewcomer(1).armour, 0);
}

TEST_F(ServerRelay, SimpleActionsAreStoredAndRelayed) {
    NetworkPlayerDuckData duck{};
    duck.ducking = 1;
    EXPECT_EQ(std::get<NetworkPlayerDuckData>(Relay<ServerProcedure::PlayerDuck>(duck, "RecievePlayerDuck")->record)
                  .ducking,
              1);
    NetworkPlayerAimData aim{};
    aim.weapon = 31;
    aim.opaque4[11] = 0x42;
    const auto aimed = Relay<ServerProcedure::PlayerAim>(aim, "RecievePlayerAim");
    EXPECT_EQ(std::get<NetworkPlayerAimData>(aimed->record).opaque4[11], 0x42);
    NetworkPlayerWeaponChangeData weapon{};
    weapon.weapon = 9;
    EXPECT_EQ(std::get<NetworkPlayerWeaponChangeData>(
                  Relay<ServerProcedure::PlayerWeaponChange>(weapon, "RecievePlayerWeaponChange")->record)
                  .weapon,
              9);
    NetworkPlayerHealthAndArmorChangeData health{};
    health.health = 150;
    health.armour = 25;
    EXPECT_TRUE(Relay<ServerProcedure::PlayerHealthAndArmorChange>(health, "RecievePlayerHealthAndArmorChange"));
    NetworkPlayerModelChangeData model{};
    model.model = 1234;
    EXPECT_TRUE(Relay<ServerProcedure::PlayerModelChange>(model, "RecievePlayerModelChange"));

    // The health, armour and model changes were all stored, as a newcomer's full update shows.
    const auto seen = SeenByNewcomer(0);
    EXPECT_EQ(seen.health, 150);
    EXPECT_EQ(seen.armour, 25);
    EXPECT_EQ(seen.model, 1234);
}

TEST_F(ServerRelay, SpawnComesFromTheClassWithTheComponents) {
    NetworkPlayerComponentsChangeData components{};
    // Fills all 11 entries of both arrays with distinct values, so the spawn can show that it
    // copied them.
    for (int i = 0; i < 11; ++i) {
        components.componentsA[i] = 100 + i;
        components.componentsB[i] = 200 + i;
    }
    EXPECT_TRUE(Relay<ServerProcedure::PlayerComponentsChange>(components, "RecievePlayerComponentsChange"));

    NetworkPlayerHealthAndArmorChangeData hurt{};
    hurt.health = 30;
    EXPECT_TRUE(Relay<ServerProcedure::PlayerHealthAndArmorChange>(hurt, "RecievePlayerHealthAndArmorChange"));

    NetworkPlayerSpawnRequestData request{};
    request.classIndex = 0;
    actor->Send<ServerProcedure::PlayerSpawnRequest>(request);
    // The spawn goes to every player, including the one who asked for it.
    for (GameClient* client : {actor.get(), observer.get()}) {  // the spawning client too
        const auto call = client->WaitForCall("RecievePlayerSpawn", kTimeout);
        const auto spawn = RecordOf<NetworkPlayerSpawnData>(call);
        EXPECT_EQ(spawn.playerId, 0);
        // The model and position come from the gamemode's addPlayerClass(7, 1.5, 2.5, 3.5, 90.0,
        // ...), and the components are the ones stored earlier.
        EXPECT_EQ(spawn.model, 7);
        EXPECT_EQ(spawn.position[0], 1.5f);
        EXPECT_EQ(spawn.position[2], 3.5f);
        EXPECT_EQ(spawn.angle, 90.0f);
        EXPECT_EQ(spawn.componentsA[10], 110);
        EXPECT_EQ(spawn.componentsB[0], 200);
        // The spawn carries health 200 and armour 0 no matter what was stored before.
        EXPECT_EQ(spawn.health, 200);
        EXPECT_EQ(spawn.armour, 0);
    }
    // The stored health is still the 30 set earlier.
    EXPECT_EQ(SeenByNewcomer(0).health, 30);  // the spawn changes nothing stored

    request.classIndex = 1;  // no such class
    // Only class 0 was registered, so class index 1 yields no spawn.
    EXPECT_FALSE(Relay<ServerProcedure::PlayerSpawnRequest>(request, "RecievePlayerSpawn"));
}

TEST_F(ServerRelay, ChatCarriesTheSpeakersColourToEveryone) {
    NetworkPlayerChatData chat = MakeChat("hi there");
    // The colour is sent zeroed. The copies that arrive carry {255, 255, 0, 0}, so the server
    // fills in the colour.
    std::memset(chat.color, 0, sizeof(chat.color));
    actor->Send<ServerProcedure::PlayerChat>(chat);
    for (GameClient* client : {actor.get(), observer.get()}) {
        const auto heard = RecordOf<NetworkPlayerChatData>(client->WaitForCall("RecievePlayerChat", kTimeout));
        EXPECT_STREQ(heard.text, "hi there");
        EXPECT_EQ(heard.playerId, 0);
        const uint8_t red[4] = {255, 255, 0, 0};
        EXPECT_EQ(std::memcmp(heard.color, red, 4), 0);
    }

    // A text that fills its field without a terminator arrives cut to 127 characters.
    std::memset(chat.text, 'x', sizeof(chat.text));
    const auto cut = Relay<ServerProcedure::PlayerChat>(chat, "RecievePlayerChat");
    ASSERT_TRUE(cut);
    // The text field holds 128 bytes, since the chat record is 2 + 128 + 4 = 134. Filled
    // completely with no terminator, it arrives as 127 characters.
    EXPECT_EQ(std::string(std::get<NetworkPlayerChatData>(cut->record).text), std::string(127, 'x'));
}

TEST_F(ServerRelay, MalformedCallsAreDropped) {
    const NetworkPlayerMoveData move = MakeMove(1, 1, 1, 1);
    // An 8-byte object id plus the 24-byte move plus 1 makes 33 bytes. Subtracting 2 below gives
    // 31 bytes, one byte short.
    unsigned char payload[8 + sizeof(move) + 1] = {};
    // One byte too long and one too short.
    actor->SendRaw("&NetworkManager::RecievePlayerMove", payload, sizeof(payload));
    actor->SendRaw("&NetworkManager::RecievePlayerMove", payload, sizeof(payload) - 2);
    // Addressed to an object the server does not have.
    RakNet::BitStream misaddressed;
    // ClientObjectId(1) names a client's object, not kServerObjectId.
    wire::WritePayload(misaddressed, protocol::ClientObjectId(1), move);
    actor->SendRaw("&NetworkManager::RecievePlayerMove", misaddressed.GetData(), misaddressed.GetNumberOfBytesUsed());
    // An identifier that differs in one byte.
    RakNet::BitStream wrongName;
    wire::WritePayload(wrongName, protocol::kServerObjectId, move);
    // "Receive" differs from the expected "Reciev" spelling, so this identifier matches no server
    // procedure.
    actor->SendRaw("&NetworkManager::ReceivePlayerMove", wrongName.GetData(), wrongName.GetNumberOfBytesUsed());
    SyncWithJump(*actor, *observer);
    EXPECT_TRUE(Queued(*observer, "RecievePlayerMove").empty());

    // A client without a slot is not heard.
    auto stranger = Connect(*server);
    // Sent before any slot is held. Server messages to the observer arrive in order, so a relayed
    // move would come before the stranger's announcement.
    stranger->Send<ServerProcedure::PlayerMove>(move);
    stranger->RequestConnection(protocol::kProtocolVersion, "Stranger", 1);
    const auto announced = observer->WaitForCall("RecieveClientConnection", kTimeout);
    ASSERT_TRUE(announced);
    EXPECT_TRUE(Queued(*observer, "RecievePlayerMove").empty());
}

TEST(ServerInformation, PingReplyAndPasswordFollowTheSettings) {
    auto server = StartServer("hostname \"Ping Test\"\nsv_password \"secret\"", false);
    auto reply = PingServer("127.0.0.1", server->Port(), kTimeout);
    ASSERT_TRUE(reply);
    // The raw reply lists hostname, gamemode, location, players, max players and the password
    // flag, each followed by \x01, with an empty field at the end.
    EXPECT_EQ(reply->raw, std::string("Ping Test\x01\x01World\x01" "0\x01" "32\x01" "1\x01\x01"));

    auto refused = std::make_unique<GameClient>();
    // Connect succeeds even with the wrong password; the refusal only arrives later as an event.
    ASSERT_TRUE(refused->Connect("127.0.0.1", server->Port(), "wrong"));
    const auto outcome = refused->WaitFor(
        [](const ClientMessage& m) { return std::holds_alternative<ReceivedEvent>(m); }, kTimeout);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<ReceivedEvent>(*outcome).event, ConnectionEvent::Refused);
    EXPECT_EQ(std::get<ReceivedEvent>(*outcome).reason, "ID_INVALID_PASSWORD");

    auto member = Connect(*server, "secret");
    member->RequestConnection(protocol::kProtocolVersion, "Member", 1);
    ASSERT_TRUE(member->WaitForCall("RecieveClientConnection", kTimeout));
    reply = PingServer("127.0.0.1", server->Port(), kTimeout);
    EXPECT_EQ(reply->players, 1);
    // A client that gave the right password is admitted, and the reply still reports a password.
    EXPECT_TRUE(reply->password);

    // Typed at the server console. The changes take effect while the server runs, so the ping is
    // polled until the new hostname shows up.
    server->Type("sv_password \"\"");
    server->Type("hostname Renamed");
    // One deadline covers both polling loops.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline && (!reply || reply->hostname != "Renamed")) {
        reply = PingServer("127.0.0.1", server->Port(), 2s);
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->hostname, "Renamed");
    EXPECT_FALSE(reply->password);
    auto open = Connect(*server);  // no password needed any more
    EXPECT_TRUE(open->IsConnected());

    server->Type("sv_password \"again\"");
    // Polls until the ping reports the new password.
    while (std::chrono::steady_clock::now() < deadline && (!reply || !reply->password)) {
        reply = PingServer("127.0.0.1", server->Port(), 2s);
    }
    ASSERT_TRUE(reply && reply->password);
    auto late = std::make_unique<GameClient>();
    // The password now applies to new connections, so this client, which sends none, is refused.
    ASSERT_TRUE(late->Connect("127.0.0.1", server->Port()));
    const auto lateOutcome = late->WaitFor(
        [](const ClientMessage& m) { return std::holds_alternative<ReceivedEvent>(m); }, kTimeout);
    ASSERT_TRUE(lateOutcome);
    EXPECT_EQ(std::get<ReceivedEvent>(*lateOutcome).reason, "ID_INVALID_PASSWORD");
    // The server is expected to exit with status 0 after Quit.
    EXPECT_EQ(server->Quit(), 0);
}

}  // namespace
