// The network manager in this process with real clients over loopback: the cases that
// need a script's answer, more connections than players, or two requests in one pass.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client/game_client.h"
#include "server/network/network_manager.h"
#include "server/network/script_notifications.h"
#include "server/world/player_registry.h"
#include "server/world/vehicle_registry.h"

namespace {

using namespace std::chrono_literals;
// Bounds every wait in this file. The server only makes progress while a test pumps it, so each
// wait loop also drives the server.
constexpr auto kTimeout = 10s;

// Plays the script side of the network manager. It records every notification in arrival order,
// and its flags let a test refuse connections or suppress chat through the return values.
class RecordingScripts : public ScriptNotifications {
public:
    // Keeps a reference to the fixture's registry. The fixture declares players before scripts, so
    // the registry exists before this object and outlives it.
    explicit RecordingScripts(const PlayerRegistry& registry) : players(registry) {}

    bool NotifyPlayerConnect(int16_t playerId, const char* name) override {
        connects.emplace_back(playerId, name);
        // Returning false refuses the player. The tests expect the client to receive error code 5
        // in that case.
        return !refuseConnect;
    }
    void NotifyPlayerDisconnect(int16_t playerId) override {
        disconnects.push_back(playerId);
        // Sampled inside the notification, so it shows whether the player was still registered at
        // notification time. Only the most recent disconnect's answer is kept.
        playerExistedAtDisconnect = players.GetPlayer(playerId) != nullptr;
    }
    void NotifyPlayerSpawn(int16_t playerId, uint8_t classIndex) override { spawns.emplace_back(playerId, classIndex); }
    bool NotifyPlayerText(int16_t playerId, const char* text) override {
        texts.emplace_back(playerId, text);
        // Returning false keeps the text from every client, the speaker included.
        return !suppressText;
    }

    const PlayerRegistry& players;
    bool refuseConnect = false;
    bool playerExistedAtDisconnect = false;
    bool suppressText = false;
    std::vector<std::pair<int16_t, std::string>> connects;
    std::vector<int16_t> disconnects;
    std::vector<std::pair<int16_t, uint8_t>> spawns;
    std::vector<std::pair<int16_t, std::string>> texts;
};

class NetworkManagerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which is read back through BoundPort. The
    // connection limit defaults to 32, and one test raises it above the player limit.
    void StartServer(int16_t connections = 32) {
        network.Start(0, connections);
        ASSERT_NE(network.BoundPort(), 0);
        network.UpdateServerInfo();
    }

    // Runs the server's pump on this thread while waiting for a client's message.
    std::optional<ReceivedCall> Await(GameClient& client, const std::string& call) {
        return AwaitWith(client, call, kTimeout);
    }
    // Alternates one server Pump with a 5 ms client wait until the call arrives or the deadline
    // passes. The server runs in this process and only handles packets inside Pump, so waiting
    // without pumping would never see a reply. With a 2 s timeout this makes at most about 400
    // rounds.
    std::optional<ReceivedCall> AwaitWith(GameClient& client, const std::string& call, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            network.Pump();
            if (auto received = client.WaitForCall(call, 5ms)) return received;
        }
        return std::nullopt;
    }
    // The same pump-and-wait loop as AwaitWith, but it matches a connection event instead of a
    // call.
    bool AwaitEvent(GameClient& client, ConnectionEvent event) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            network.Pump();
            const auto message = client.WaitFor(
                [&](const ClientMessage& m) {
                    const auto* e = std::get_if<ReceivedEvent>(&m);
                    return e != nullptr && e->event == event;
                },
                5ms);
            if (message) return true;
        }
        return false;
    }
    // Uses EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
    // function that returns a value. A failed connection still returns the client, and the test
    // reports later failures too.
    std::unique_ptr<GameClient> Connected() {
        auto client = std::make_unique<GameClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", network.BoundPort()));
        EXPECT_TRUE(AwaitEvent(*client, ConnectionEvent::Connected));
        return client;
    }
    // Waits until the server's peer holds (has acknowledged) everything the clients sent
    // since `before` (their BytesPushed values), at least `atLeast` bytes each, so that
    // one pump pass handles it all.
    static void AwaitDelivery(const std::vector<GameClient*>& clients, const std::vector<uint64_t>& before,
                              uint64_t atLeast) {
        // One deadline is shared by all clients, so the whole helper waits at most kTimeout, not
        // kTimeout per client.
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            while (std::chrono::steady_clock::now() < deadline &&
                   (clients[i]->BytesPushed() < before[i] + atLeast || clients[i]->SendsPending())) {
                std::this_thread::sleep_for(2ms);
            }
            ASSERT_FALSE(clients[i]->SendsPending());
        }
    }
    // Each connection request is the 8-byte object id followed by the request record, which the
    // records tests measure at 40 bytes, so 48 bytes in all.
    static constexpr uint64_t kRequestBytes = 8 + sizeof(NetworkPlayerConnectionRequestData);

    // Counts a client as admitted once the info reply arrives. Unlike the integration tests' Join,
    // it does not wait for the client's own announcement.
    std::unique_ptr<GameClient> Admitted(const std::string& name) {
        auto client = Connected();
        client->RequestConnection(5, name, 1);
        EXPECT_TRUE(Await(*client, "RecieveClientInfo"));
        return client;
    }

    // players and vehicles are declared before scripts and network, which hold references to them,
    // so they are built first and destroyed last.
    PlayerRegistry players;
    VehicleRegistry vehicles;
    RecordingScripts scripts{players};
    NetworkManager network{players, vehicles, scripts, [] { return NetworkSettings{"host", "mode", ""}; }};
};

TEST_F(NetworkManagerTest, ScriptRefusalFreesTheSlotForTheNextClient) {
    StartServer();
    scripts.refuseConnect = true;
    auto refused = Connected();
    // The script is consulted and refuses, so the client receives error code 5 while still at the
    // pending object id.
    refused->RequestConnection(5, "Bob", 7);
    const auto error = Await(*refused, "RecieveClientConnectionError");
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<NetworkPlayerConnectionErrorData>(error->record).errorCode, 5);
    EXPECT_EQ(error->objectId, protocol::kPendingObjectId);
    EXPECT_TRUE(AwaitEvent(*refused, ConnectionEvent::Disconnected));
    ASSERT_EQ(scripts.connects.size(), 1u);
    // The script was told about slot 0, even though no player was kept there.
    EXPECT_EQ(scripts.connects[0], std::make_pair(int16_t{0}, std::string("Bob")));
    // The refusal left no player behind, so the next admission takes slot 0 again.
    EXPECT_EQ(players.playerCount(), 0);

    scripts.refuseConnect = false;
    auto admitted = Admitted("Ann");
    EXPECT_EQ(admitted->PlayerId(), 0);
}

TEST_F(NetworkManagerTest, ScriptSeesRequestedNameBeforeItIsMadeUnique) {
    StartServer();
    auto first = Admitted("Bob");
    auto second = Admitted("Bob");
    ASSERT_EQ(scripts.connects.size(), 2u);
    // The script receives the requested "Bob", while the registry stores the unique form prefixed
    // with the slot number.
    EXPECT_EQ(scripts.connects[1], std::make_pair(int16_t{1}, std::string("Bob")));
    EXPECT_STREQ(players.GetPlayer(1)->name, "(1)Bob");
}

TEST_F(NetworkManagerTest, SecondRequestInTheSamePassIsRefusedAtAdmission) {
    StartServer();
    auto client = Connected();
    const uint64_t before = client->BytesPushed();
    client->RequestConnection(5, "Twice", 1);
    // The two requests go out back to back. AwaitDelivery below ensures the server holds both
    // before its next Pump, so a single pass sees them together.
    client->RequestConnection(5, "Twice", 2);
    AwaitDelivery({client.get()}, {before}, 2 * kRequestBytes);  // one pass sees both
    const auto error = Await(*client, "RecieveClientConnectionError");
    ASSERT_TRUE(error);
    // The second request is refused with code 3, the code the integration tests log as connecting
    // twice. The first request's player stays, the script was asked only once, and the connection
    // is kept.
    EXPECT_EQ(std::get<NetworkPlayerConnectionErrorData>(error->record).errorCode, 3);
    EXPECT_EQ(players.playerCount(), 1);
    EXPECT_EQ(scripts.connects.size(), 1u);
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(NetworkManagerTest, RequestFromAConnectionThatDroppedInTheSamePassCreatesNoPlayer) {
    StartServer();
    auto client = Connected();
    client->RequestConnection(5, "Gone", 1);
    // The disconnection follows the request immediately, so both reach the server before it pumps.
    client->Disconnect();
    // Once the server's peer has acknowledged the disconnection, the request and the
    // disconnection both wait for the same pump pass.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!client->IsClosed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(client->IsClosed());
    // Pumped twice so that work from the pass that saw both events, and anything carried to a
    // following pass, has run before the counts are checked.
    network.Pump();
    network.Pump();
    EXPECT_EQ(players.playerCount(), 0);
    EXPECT_TRUE(scripts.connects.empty());
    // No player was created, so there is also no disconnection to report to the script.
    EXPECT_TRUE(scripts.disconnects.empty());
}

TEST_F(NetworkManagerTest, FullServerRefusesWithErrorsZeroAndFour) {
    // Allowing two more connections than players means the refusals below come from the player
    // limit, not from the transport.
    StartServer(PlayerRegistry::maxPlayers + 2);  // more connections than there are players
    std::vector<std::unique_ptr<GameClient>> clients;
    // Admitting maxPlayers - 1 clients leaves exactly one free slot, the last.
    for (int i = 0; i < PlayerRegistry::maxPlayers - 1; ++i) clients.push_back(Admitted("p" + std::to_string(i)));

    // Two requests for the last slot in one pass: both pass the checks, only one gets a slot.
    auto first = Connected();
    auto second = Connected();
    const std::vector<uint64_t> before = {first->BytesPushed(), second->BytesPushed()};
    first->RequestConnection(5, "first", 1);
    second->RequestConnection(5, "second", 2);
    AwaitDelivery({first.get(), second.get()}, before, kRequestBytes);
    // Which of the two came first in that pass is RakNet's affair.
    auto answerOf = [this](GameClient& client) {
        auto info = AwaitWith(client, "RecieveClientInfo", 2s);
        return info ? info : Await(client, "RecieveClientConnectionError");
    };
    const auto firstAnswer = answerOf(*first);
    const auto secondAnswer = answerOf(*second);
    ASSERT_TRUE(firstAnswer && secondAnswer);
    const bool firstAdmitted = firstAnswer->call == "RecieveClientInfo";
    const ReceivedCall& refusal = firstAdmitted ? *secondAnswer : *firstAnswer;
    ASSERT_EQ(refusal.call, "RecieveClientConnectionError");
    // Code 4 goes to the client that passed the checks in the same pass but found the last slot
    // taken. That client is then dropped.
    EXPECT_EQ(std::get<NetworkPlayerConnectionErrorData>(refusal.record).errorCode, 4);
    EXPECT_TRUE(AwaitEvent(firstAdmitted ? *second : *first, ConnectionEvent::Disconnected));

    auto extra = Connected();
    extra->RequestConnection(5, "extra", 3);
    const auto error = Await(*extra, "RecieveClientConnectionError");
    ASSERT_TRUE(error);
    // Once the server is already full, a request is refused with code 0 instead.
    EXPECT_EQ(std::get<NetworkPlayerConnectionErrorData>(error->record).errorCode, 0);
    EXPECT_TRUE(AwaitEvent(*extra, ConnectionEvent::Disconnected));
    EXPECT_EQ(players.playerCount(), PlayerRegistry::maxPlayers);
    // The script was consulted maxPlayers times: the maxPlayers - 1 earlier clients plus the
    // winner. Neither the code-4 nor the code-0 refusal reached it.
    EXPECT_EQ(scripts.connects.size(), static_cast<std::size_t>(PlayerRegistry::maxPlayers));
}

TEST_F(NetworkManagerTest, SuppressedChatReachesNobodyAndSpawnNotifiesTheScripts) {
    StartServer();
    // Registers class index 0 with model 7, so the spawn request below names an existing class.
    players.AddClass(7, {1, 2, 3}, 90.0f, {}, {});
    auto speaker = Admitted("Speaker");
    auto listener = Admitted("Listener");
    scripts.suppressText = true;
    speaker->Send<protocol::ServerProcedure::PlayerChat>(MakeChat("hidden"));
    // Sent after the chat on the same connection. The spawn notice that reaches the listener
    // therefore proves the chat was processed first.
    speaker->Send<protocol::ServerProcedure::PlayerSpawnRequest>(NetworkPlayerSpawnRequestData{0, 0, 0});
    // The spawn after the chat arrives in order, so once it is seen the chat was handled.
    ASSERT_TRUE(Await(*listener, "RecievePlayerSpawn"));
    // A 0 ms wait only inspects what is already queued.
    EXPECT_FALSE(listener->WaitForCall("RecievePlayerChat", 0ms));
    EXPECT_FALSE(speaker->WaitForCall("RecievePlayerChat", 0ms));
    ASSERT_EQ(scripts.texts.size(), 1u);
    EXPECT_EQ(scripts.texts[0], std::make_pair(int16_t{0}, std::string("hidden")));
    ASSERT_EQ(scripts.spawns.size(), 1u);
    // The spawn notification carries the class index 0, not the class's model.
    EXPECT_EQ(scripts.spawns[0], std::make_pair(int16_t{0}, uint8_t{0}));
}

TEST_F(NetworkManagerTest, DisconnectionNotifiesScriptsWhileThePlayerExists) {
    StartServer();
    auto stays = Admitted("Stays");
    auto leaves = Admitted("Leaves");
    leaves->Disconnect();
    // Await pumps the server while waiting on the remaining client, so the departure is processed
    // during this wait.
    const auto gone = Await(*stays, "RecieveClientDisconnection");
    ASSERT_TRUE(gone);
    EXPECT_EQ(std::get<NetworkPlayerDisconnectionData>(gone->record).playerId, 1);
    EXPECT_EQ(scripts.disconnects, std::vector<int16_t>{1});
    // The script was notified while player 1 was still registered, and the player was removed only
    // after that.
    EXPECT_TRUE(scripts.playerExistedAtDisconnect);
    EXPECT_EQ(players.GetPlayer(1), nullptr);
}

TEST_F(NetworkManagerTest, NewVehicleIsAnnouncedToEveryClient) {
    StartServer();
    auto a = Admitted("A");
    auto b = Admitted("B");
    // AddVehicle returns the new vehicle's id, 0 for the first vehicle. No announce call is made
    // here; the clients are expected to receive the vehicle while Await pumps.
    EXPECT_EQ(vehicles.AddVehicle(400, {1, 2, 3}, 45.0f, 3, 4), 0);
    for (GameClient* client : {a.get(), b.get()}) {
        const auto call = Await(*client, "RecieveNewVehicle");
        ASSERT_TRUE(call);
        const auto& vehicle = std::get<NetworkVehicleFullUpdateData>(call->record);
        EXPECT_EQ(vehicle.vehicleId, 0);
        EXPECT_EQ(vehicle.model, 400);
        EXPECT_EQ(vehicle.color2, 4);
        // Each copy is addressed to its receiver's own object id.
        EXPECT_EQ(call->objectId, protocol::ClientObjectId(client->PlayerId()));
    }
    // Only vehicle 0 exists, so both the unused id 1 and the negative id -1 make AnnounceVehicle
    // return false.
    EXPECT_FALSE(network.AnnounceVehicle(1));
    EXPECT_FALSE(network.AnnounceVehicle(-1));
}

// No server is started, because the slot table works on addresses alone.
TEST_F(NetworkManagerTest, ClientSlotsReuseTheLowestFreeSlot) {
    for (uint16_t port = 1000; port < 1005; ++port) {
        // Ports 1000 through 1004 take slots 0 through 4 in order, so each slot equals port minus
        // 1000.
        EXPECT_EQ(network.AddClient(RakNet::SystemAddress("127.0.0.1", port)), port - 1000);
    }
    network.RemoveClient(2);
    EXPECT_EQ(network.FindClient(RakNet::SystemAddress("127.0.0.1", 1002)), -1);
    // After slot 2 is freed, the next client takes slot 2, the lowest free slot, rather than slot
    // 5.
    EXPECT_EQ(network.AddClient(RakNet::SystemAddress("127.0.0.1", 2000)), 2);
    EXPECT_EQ(network.FindClient(RakNet::SystemAddress("127.0.0.1", 2000)), 2);
    // Lookups match the port as well as the host.
    EXPECT_EQ(network.FindClient(RakNet::SystemAddress("127.0.0.1", 2001)), -1);  // same address, other port
    // Keeps adding clients until AddClient reports a full table with -1. The 3100 bound ends the
    // test if the table never fills.
    for (uint16_t port = 3000; network.AddClient(RakNet::SystemAddress("127.0.0.1", port)) != -1; ++port) {
        ASSERT_LT(port, 3100);
    }
    // A full table refuses every further address with -1.
    EXPECT_EQ(network.AddClient(RakNet::SystemAddress("127.0.0.1", 4000)), -1);
}

}  // namespace
