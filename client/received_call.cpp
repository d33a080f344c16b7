// JSON lines for received calls and connection events, fields under their record names.
#include "client/received_call.h"

#include "client/json_writer.h"
#include "shared/wire.h"

namespace {

// Each overload writes the record's fields under their own names in a fixed order, after the bot,
// call and objectId that ToJson has already written.
void Describe(JsonObject& o, const NetworkPlayerConnectionErrorData& r) { o.Add("errorCode", r.errorCode); }

void Describe(JsonObject& o, const NetworkClientInfoData& r) {
    o.Add("playerId", r.playerId).Add("requestId", r.requestId);
}

void Describe(JsonObject& o, const NetworkPlayerFullUpdateData& r) {
    // The name field is turned into text by wire::FieldText before it is escaped, like the chat
    // text below.
    o.Add("playerId", r.playerId).Add("name", wire::FieldText(r.name)).Add("model", r.model);
    o.AddArray("position", r.position).Add("angle", r.angle).Add("vehicleId", r.vehicleId).Add("seat", r.seat);
    o.Add("score", r.score).Add("health", r.health).Add("armour", r.armour).Add("reserved", r.reserved);
    o.AddArray("weapons", r.weapons).AddArray("ammo", r.ammo).AddArray("color", r.color);
}

void Describe(JsonObject& o, const NetworkVehicleFullUpdateData& r) {
    o.Add("vehicleId", r.vehicleId).Add("model", r.model).AddArray("position", r.position).Add("angle", r.angle);
    o.Add("color1", r.color1).Add("color2", r.color2);
}

void Describe(JsonObject& o, const NetworkPlayerSpawnData& r) {
    o.Add("playerId", r.playerId).Add("model", r.model).AddArray("position", r.position).Add("angle", r.angle);
    // componentsB comes before componentsA here, and the reverse order is used in the
    // components-change record; only the text order differs.
    o.Add("reserved", r.reserved).AddArray("componentsB", r.componentsB).AddArray("componentsA", r.componentsA);
    o.Add("health", r.health).Add("armour", r.armour);
}

void Describe(JsonObject& o, const NetworkPlayerChatData& r) {
    o.Add("playerId", r.playerId).Add("text", wire::FieldText(r.text)).AddArray("color", r.color);
}

void Describe(JsonObject& o, const NetworkPlayerMoveData& r) {
    o.Add("playerId", r.playerId).AddArray("position", r.position).Add("angle", r.angle);
    // The record's opaque20 array is printed under the shorter key "opaque", just as opaque2 is
    // below.
    o.AddArray("opaque", r.opaque20);
}

void Describe(JsonObject& o, const NetworkPlayerDuckData& r) { o.Add("playerId", r.playerId).Add("ducking", r.ducking); }

void Describe(JsonObject& o, const NetworkPlayerEntranceInVehicleData& r) {
    o.Add("playerId", r.playerId).AddArray("opaque", r.opaque2).Add("seat", r.seat);
}

void Describe(JsonObject& o, const NetworkPlayerFireData& r) {
    o.Add("playerId", r.playerId).AddArray("opaque4", r.opaque4).Add("weapon", r.weapon);
    o.AddArray("opaque17", r.opaque17).Add("targetPlayerId", r.targetPlayerId);
    o.Add("targetHealth", r.targetHealth).Add("targetArmour", r.targetArmour);
}

void Describe(JsonObject& o, const NetworkPlayerAimData& r) {
    o.Add("playerId", r.playerId).AddArray("opaque4", r.opaque4).Add("weapon", r.weapon);
    o.AddArray("opaque17", r.opaque17);
}

void Describe(JsonObject& o, const NetworkPlayerWeaponChangeData& r) {
    o.Add("playerId", r.playerId).Add("weapon", r.weapon);
}

void Describe(JsonObject& o, const NetworkPlayerHealthAndArmorChangeData& r) {
    o.Add("playerId", r.playerId).Add("health", r.health).Add("armour", r.armour);
}

void Describe(JsonObject& o, const NetworkPlayerModelChangeData& r) { o.Add("playerId", r.playerId).Add("model", r.model); }

void Describe(JsonObject& o, const NetworkPlayerComponentsChangeData& r) {
    o.Add("playerId", r.playerId).AddArray("componentsA", r.componentsA).AddArray("componentsB", r.componentsB);
}

// Records that hold only the player id: disconnection, jump, cancelled entrance, exit.
template <typename Record>
void Describe(JsonObject& o, const Record& r) {
    // Overload resolution prefers the exact non-template overloads above, so only records without
    // one reach this template, and a larger record fails to compile instead of losing fields.
    static_assert(sizeof(Record) == sizeof(int16_t));
    o.Add("playerId", r.playerId);
}

const char* EventName(ConnectionEvent event) {
    switch (event) {
        case ConnectionEvent::Connected: return "connected";
        case ConnectionEvent::Disconnected: return "disconnected";
        case ConnectionEvent::Refused: return "refused";
    }
    // Reached only for a value outside the three enumerators, which then prints an empty event
    // name.
    return "";
}

}  // namespace

std::string ToJson(int bot, const ReceivedCall& call) {
    JsonObject object;
    // objectId is written through the long long overload as a signed number.
    object.Add("bot", bot).Add("call", call.call).Add("objectId", static_cast<long long>(call.objectId));
    // The visitor calls the Describe overload for whichever record type the variant currently
    // holds, so every alternative of ClientRecord needs an overload or must fit the template.
    std::visit([&](const auto& record) { Describe(object, record); }, call.record);
    return object.Finish();
}

std::string ToJson(int bot, const ReceivedEvent& event) {
    JsonObject object;
    object.Add("bot", bot).Add("event", EventName(event.event));
    // An empty reason is left out entirely, so readers must treat the reason key as optional.
    if (!event.reason.empty()) object.Add("reason", event.reason);
    return object.Finish();
}
