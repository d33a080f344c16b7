// The wire form of records: sizes, offsets, byte order, and the payload checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared/procedures.h"
#include "shared/wire.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Encodes the target object id and then the record, the way the wire sends them, and copies only
// the bytes the stream used.
template <typename Record>
Bytes PayloadBytes(RakNet::NetworkID target, const Record& record) {
    RakNet::BitStream stream;
    wire::WritePayload(stream, target, record);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

template <typename Record>
Bytes RecordBytes(const Record& record) {
    // Target 0 is written and then its kObjectIdBytes are dropped, leaving only the record's own
    // bytes.
    Bytes payload = PayloadBytes(0, record);
    return Bytes(payload.begin() + wire::kObjectIdBytes, payload.end());
}

TEST(RecordWireForm, SmallRecordsTravelBackwards) {
    // The wire holds each record's memory bytes in reverse order, last byte first. For the 32-bit
    // error code 3, that puts the value's most significant byte first: 00 00 00 03.
    EXPECT_EQ(RecordBytes(NetworkPlayerConnectionErrorData{3}), (Bytes{0x00, 0x00, 0x00, 0x03}));
    EXPECT_EQ(RecordBytes(NetworkPlayerJumpData{5}), (Bytes{0x00, 0x05}));
    NetworkPlayerDuckData duck{1, 1, 0xEE};
    // The record is initialised as playerId 1, ducking 1, and padding 0xEE. Reversed, padding
    // comes first and the two-byte playerId comes last.
    EXPECT_EQ(RecordBytes(duck), (Bytes{0xEE, 0x01, 0x00, 0x01}));  // padding, ducking, playerId
    NetworkPlayerEntranceInVehicleData entrance{0x0102, {0xA0, 0xA1}, 2, 0};
    // The two-byte playerId 0x0102 ends the wire form as 01 02. Its opaque bytes A0 A1 appear
    // swapped, as A1 A0, just before it.
    EXPECT_EQ(RecordBytes(entrance), (Bytes{0x00, 0x02, 0xA1, 0xA0, 0x01, 0x02}));
}

// Each record's wire length equals its size, so neither reversal nor framing adds or drops bytes.
// These sizes pin the record layouts.
TEST(RecordWireForm, SizesOnTheWireAreTheRecordSizes) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {RecordBytes(NetworkPlayerConnectionRequestData{}).size(), 40},
        {RecordBytes(NetworkClientInfoData{}).size(), 8},
        {RecordBytes(NetworkPlayerFullUpdateData{}).size(), 104},
        {RecordBytes(NetworkVehicleFullUpdateData{}).size(), 28},
        {RecordBytes(NetworkPlayerMoveData{}).size(), 24},
        {RecordBytes(NetworkPlayerJumpData{}).size(), 2},
        {RecordBytes(NetworkPlayerEntranceInVehicleData{}).size(), 6},
        {RecordBytes(NetworkPlayerFireData{}).size(), 36},
        {RecordBytes(NetworkPlayerComponentsChangeData{}).size(), 92},
        {RecordBytes(NetworkPlayerSpawnData{}).size(), 124},
        {RecordBytes(NetworkPlayerChatData{}).size(), 134},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// The worked example of docs/protocol.md: player 3's move relayed to the client in slot 1.
TEST(RecordWireForm, WorkedExampleOfARelayedMove) {
    NetworkPlayerMoveData move{};
    move.playerId = 3;
    move.position[0] = 1.0f;
    move.position[1] = 2.0f;
    move.position[2] = 3.0f;
    move.angle = 90.0f;
    const unsigned char opaque[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    // Only the first 4 of the opaque bytes are set. Because the whole record is reversed, they
    // appear first, last byte leading.
    std::memcpy(move.opaque20, opaque, 4);

    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  // object id 2 (slot 1 + 1)
        0xDD, 0xCC, 0xBB, 0xAA,                          // opaque bytes 20..23, last first
        0x42, 0xB4, 0x00, 0x00,                          // angle 90.0
        0x40, 0x40, 0x00, 0x00,                          // z 3.0
        0x40, 0x00, 0x00, 0x00,                          // y 2.0
        0x3F, 0x80, 0x00, 0x00,                          // x 1.0
        0x00, 0x00,                                      // padding
        0x00, 0x03,                                      // playerId 3
    };
    // ClientObjectId(1) yields 2, the value in the first 8 expected bytes.
    EXPECT_EQ(PayloadBytes(protocol::ClientObjectId(1), move), expected);

    // Wraps the expected bytes without copying them (the false argument). The const_cast satisfies
    // the constructor's parameter type.
    RakNet::BitStream stream(const_cast<unsigned char*>(expected.data()), static_cast<unsigned>(expected.size()), false);
    RakNet::NetworkID target = 0;
    NetworkPlayerMoveData decoded{};
    ASSERT_TRUE(wire::ReadPayload(stream, target, decoded));
    EXPECT_EQ(target, 2u);
    // The round trip restores every byte of the record, and the target reads back as 2.
    EXPECT_EQ(std::memcmp(&decoded, &move, sizeof(move)), 0);
}

TEST(RecordWireForm, ChatTextAndColourSitWhereTheClientExpectsThem) {
    NetworkPlayerChatData chat{};
    chat.playerId = 2;
    wire::SetFieldText(chat.text, "hi");
    chat.color[0] = 255;
    chat.color[1] = 255;
    Bytes memory(sizeof(chat));
    std::memcpy(memory.data(), &chat, sizeof(chat));
    // In memory the text starts at offset 2, right after the two-byte playerId, and the colour
    // starts at offset 130.
    EXPECT_EQ(memory[2], 'h');
    EXPECT_EQ(memory[3], 'i');
    EXPECT_EQ(memory[4], 0);
    EXPECT_EQ(memory[130], 255);
    EXPECT_EQ(memory[131], 255);
    const Bytes wire = RecordBytes(chat);
    // On the wire byte i holds memory byte 133 - i. So color[3], at memory offset 133, comes
    // first; text[0], at offset 2, lands at 131; and playerId's low byte lands at 133.
    EXPECT_EQ(wire[0], 0);       // color[3] first
    EXPECT_EQ(wire[3], 255);     // color[0]
    EXPECT_EQ(wire[131], 'h');   // text[0] just before the player id
    EXPECT_EQ(wire[133], 0x02);  // low byte of playerId last
}

TEST(RecordWireForm, PayloadOfAnyOtherLengthIsRefused) {
    NetworkPlayerMoveData move{};
    // 0 bytes, only an object id, one byte short, one byte long, and a chat-sized payload. Only
    // exactly kObjectIdBytes + 24, the move size, is accepted for a move.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{8}, wire::kObjectIdBytes + 23,
                                    wire::kObjectIdBytes + 25, wire::kObjectIdBytes + 134}) {
        Bytes payload(bytes, 0x11);
        RakNet::BitStream stream(payload.data(), static_cast<unsigned>(payload.size()), false);
        RakNet::NetworkID target;
        EXPECT_FALSE(wire::ReadPayload(stream, target, move)) << bytes << " bytes";
    }
}

TEST(RecordWireForm, TextWithoutTerminatorIsCutAtTheFieldEnd) {
    NetworkPlayerConnectionRequestData request{};
    // Fills all 32 name bytes, including the last, so the field has no terminator before
    // TerminateField runs.
    std::memset(request.name, 'x', sizeof(request.name));
    wire::TerminateField(request.name);
    // TerminateField overwrites the field's last byte, leaving 31 characters.
    EXPECT_EQ(wire::FieldText(request.name), std::string(31, 'x'));

    // With 31 characters plus the terminator the 32-byte field is exactly full, so nothing is cut.
    wire::SetFieldText(request.name, std::string(31, 'y'));  // 31 characters arrive whole
    wire::TerminateField(request.name);
    EXPECT_EQ(wire::FieldText(request.name), std::string(31, 'y'));
}

TEST(ProcedureIdentifiers, AreSpelledAsTheGameClientCallsThem) {
    EXPECT_STREQ(protocol::IdentifierOf(protocol::ServerProcedure::ClientConnectionRequest),
                 "&NetworkManager::RecieveClientConnectionRequest");
    EXPECT_STREQ(protocol::IdentifierOf(protocol::ServerProcedure::PlayerHealthAndArmorChange),
                 "&NetworkManager::RecievePlayerHealthAndArmorChange");
    EXPECT_STREQ(protocol::IdentifierOf(protocol::ServerProcedure::PlayerChat), "&NetworkManager::RecievePlayerChat");
    for (const char* identifier : protocol::kServerIdentifiers) {
        // Every server identifier must begin with these same 23 characters.
        EXPECT_EQ(std::string_view(identifier).substr(0, 23), "&NetworkManager::Reciev") << identifier;
    }
}

}  // namespace
