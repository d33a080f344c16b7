// Players, unique names, classes, vehicles and the full-update records built from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/core/server_core.h"
#include "server/world/full_update.h"
#include "server/world/player_registry.h"
#include "server/world/vehicle_registry.h"

namespace {

// Collects what the log shows, to see the messages of the registry.
class CapturedLog : public ConsoleFrontEnd {
public:
    // The title and polling are ignored; only output lines are kept.
    void SetTitle(std::string_view) override {}
    void Output(std::string_view text) override { lines->emplace_back(text); }
    void Poll() override {}
    // The vector is shared, so the fixture can still read the lines after the front end itself has
    // been moved into the server core.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
};

// Copies at most 32 bytes into a zeroed buffer and returns the buffer as AddPlayer left it. This
// is how the tests see the name the registry settled on.
std::string Admit(PlayerRegistry& registry, int16_t slot, const std::string& requested) {
    char name[32] = {};
    std::memcpy(name, requested.data(), std::min(requested.size(), sizeof(name)));
    EXPECT_TRUE(registry.AddPlayer(slot, name)) << requested;
    return name;
}

TEST(UniqueNames, FollowTheCounterNotThePreviousCandidate) {
    struct Case {
        std::vector<std::string> present;  // names in slots 0, 1, ...
        std::string requested;
        std::string expected;
    };
    const std::string long31(31, 'n');
    // Suffixes count up from 1 and take the first free number, so with "(2)Bob" present the next
    // Bob becomes "(1)Bob". An empty request becomes "unnamed". A 31-byte name keeps 28 bytes
    // after "(1)", so the result is still 31 bytes.
    const std::vector<Case> cases = {
        {{}, "Bob", "Bob"},
        {{"Bob"}, "Bob", "(1)Bob"},
        {{"Bob", "(1)Bob"}, "Bob", "(2)Bob"},
        {{"(1)Bob", "Bob"}, "Bob", "(2)Bob"},  // order of the slots does not matter
        {{"Bob"}, "bob", "bob"},                // case matters
        {{}, "", "unnamed"},
        {{"unnamed"}, "", "(1)unnamed"},
        {{long31}, long31, "(1)" + long31.substr(0, 28)},
        {{"Bob", "(2)Bob"}, "Bob", "(1)Bob"},
    };
    for (const Case& c : cases) {
        PlayerRegistry registry;
        // Earlier names must come back unchanged, which also checks that they did not collide.
        for (std::size_t slot = 0; slot < c.present.size(); ++slot) {
            ASSERT_EQ(Admit(registry, static_cast<int16_t>(slot), c.present[slot]), c.present[slot]);
        }
        EXPECT_EQ(Admit(registry, static_cast<int16_t>(c.present.size()), c.requested), c.expected)
            << "requested '" << c.requested << "'";
    }
}

// All 32 bytes are 'z' with no terminator, and the registry keeps the first 31.
TEST(UniqueNames, ARequestedNameOf32BytesIsCutTo31) {
    PlayerRegistry registry;
    char name[32];
    std::memset(name, 'z', sizeof(name));
    ASSERT_TRUE(registry.AddPlayer(0, name));
    EXPECT_EQ(std::string(registry.GetPlayer(0)->name), std::string(31, 'z'));
}

// Removing a player empties its slot but does not shrink the table. Adding at slot 7 on a 3-slot
// table grows it to 8 and leaves the slots between empty. Valid slots are 0 to maxPlayers-1.
TEST(PlayerSlots, GrowKeepTheirSizeAndRefuseBadOrTakenSlots) {
    PlayerRegistry registry;
    Admit(registry, 0, "a");
    Admit(registry, 1, "b");
    Admit(registry, 2, "c");
    registry.RemovePlayer(1);
    EXPECT_EQ(registry.slotCount(), 3);
    EXPECT_EQ(registry.playerCount(), 2);
    EXPECT_EQ(registry.GetPlayer(1), nullptr);
    EXPECT_FALSE(registry.CopyPlayerName(1));
    EXPECT_EQ(registry.CopyPlayerName(2), "c");

    char name[32] = "d";
    EXPECT_FALSE(registry.AddPlayer(0, name));  // occupied
    EXPECT_FALSE(registry.AddPlayer(-1, name));
    EXPECT_FALSE(registry.AddPlayer(PlayerRegistry::maxPlayers, name));
    EXPECT_EQ(registry.playerCount(), 2);
    EXPECT_EQ(registry.GetPlayer(-1), nullptr);
    EXPECT_EQ(registry.GetPlayer(3), nullptr);

    EXPECT_TRUE(registry.AddPlayer(7, name));  // a far slot grows the table
    EXPECT_EQ(registry.slotCount(), 8);
    EXPECT_EQ(registry.GetPlayer(5), nullptr);
}

// Checks the initial player fields. It also checks that the full-update record copies id, name,
// health, vehicle and seat from them, with the reserved field zero.
TEST(PlayerSlots, NewPlayerStartsWithTheDocumentedState) {
    PlayerRegistry registry;
    Admit(registry, 4, "Fresh");
    const Player& player = *registry.GetPlayer(4);
    EXPECT_EQ(player.health, 200);
    EXPECT_EQ(player.armour, 0);
    EXPECT_EQ(player.vehicleId, -1);
    EXPECT_EQ(player.seat, 0xFF);
    EXPECT_FALSE(player.inVehicle);
    EXPECT_EQ(static_cast<uint32_t>(player.model), 0x98E29920u);

    const NetworkPlayerFullUpdateData record = MakePlayerFullUpdate(4, player);
    EXPECT_EQ(record.playerId, 4);
    EXPECT_STREQ(record.name, "Fresh");
    EXPECT_EQ(record.health, 200);
    EXPECT_EQ(record.vehicleId, -1);
    EXPECT_EQ(record.seat, 0xFF);
    EXPECT_EQ(record.reserved, 0);
    const uint8_t red[4] = {255, 255, 0, 0};
    EXPECT_EQ(std::memcmp(record.color, red, 4), 0);
}

class LoggedRegistryTest : public ::testing::Test {
protected:
    // The capture is installed on the global server core, so TearDown must remove it before the
    // next test.
    void SetUp() override {
        auto front = std::make_unique<CapturedLog>();
        lines = front->lines;
        gServerCore.SetFrontEnd(std::move(front));
    }
    void TearDown() override { gServerCore.SetFrontEnd(nullptr); }
    std::shared_ptr<std::vector<std::string>> lines;
};

// Each accepted class returns its index, and the first argument becomes the model, so class 63 has
// model 63. Once the table is full, one message is logged and the count stays at 64.
TEST_F(LoggedRegistryTest, The65thClassIsRefusedWithAMessage) {
    PlayerRegistry registry;
    for (int i = 0; i < PlayerRegistry::maxClasses; ++i) {
        ASSERT_EQ(registry.AddClass(i, {1, 2, 3}, 0.5f, {}, {}), i);
    }
    EXPECT_TRUE(lines->empty());
    EXPECT_FALSE(registry.AddClass(99, {}, 0, {}, {}));
    EXPECT_EQ(*lines, std::vector<std::string>{"Unable to add player class. No free slots."});
    EXPECT_EQ(registry.GetClass(63)->model, 63);
    EXPECT_EQ(registry.GetClass(64), nullptr);
    EXPECT_EQ(registry.classCount(), 64);
}

// A full vehicle table returns -1 without logging anything.
TEST_F(LoggedRegistryTest, The65thVehicleIsRefusedSilently) {
    VehicleRegistry registry;
    for (int i = 0; i < VehicleRegistry::maxVehicles; ++i) {
        ASSERT_EQ(registry.AddVehicle(400 + i, {}, 0, 1, 2), i);
    }
    EXPECT_EQ(registry.AddVehicle(500, {}, 0, 1, 2), -1);
    EXPECT_TRUE(lines->empty());
}

class RecordingAnnouncer : public VehicleAnnouncer {
public:
    // Records every id it is told about and reports success.
    bool AnnounceVehicle(int16_t vehicleId) override {
        announced.push_back(vehicleId);
        return true;
    }
    std::vector<int16_t> announced;
};

// Ids are handed out in order and announced as each vehicle is added. Setters and lookups reject
// ids that were never added. The record takes model, position and angle from the vehicle, and the
// last two AddVehicle arguments come out as color1 and color2.
TEST(Vehicles, AreAnnouncedAndKeepTheirState) {
    VehicleRegistry registry;
    RecordingAnnouncer announcer;
    registry.SetAnnouncer(&announcer);
    EXPECT_EQ(registry.AddVehicle(411, {1, 2, 3}, 45.0f, 6, 7), 0);
    EXPECT_EQ(registry.AddVehicle(412, {}, 0, 0, 0), 1);
    EXPECT_EQ(announcer.announced, (std::vector<int16_t>{0, 1}));

    EXPECT_TRUE(registry.SetVehiclePosition(1, {9, 8, 7}));
    EXPECT_TRUE(registry.SetVehicleAngle(1, 180.0f));
    EXPECT_FALSE(registry.SetVehiclePosition(2, {}));
    EXPECT_FALSE(registry.SetVehicleAngle(-1, 0));
    EXPECT_EQ(registry.GetVehicle(2), nullptr);

    const NetworkVehicleFullUpdateData record = MakeVehicleFullUpdate(1, *registry.GetVehicle(1));
    EXPECT_EQ(record.vehicleId, 1);
    EXPECT_EQ(record.model, 412);
    EXPECT_EQ(record.position[0], 9.0f);
    EXPECT_EQ(record.angle, 180.0f);
    const NetworkVehicleFullUpdateData first = MakeVehicleFullUpdate(0, *registry.GetVehicle(0));
    EXPECT_EQ(first.color1, 6);
    EXPECT_EQ(first.color2, 7);
}

}  // namespace
