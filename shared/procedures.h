// Which record each procedure the server registers carries.
#pragma once

#include "shared/protocol.h"
#include "shared/records.h"

namespace protocol {

// The primary template is declared but never defined, so RecordOf on an unmapped procedure fails
// to compile.
template <ServerProcedure P>
struct RecordOf;

// Each use defines the specialization that maps one ServerProcedure enumerator to its record type.
// The macro is undefined after the list so it does not reach includers.
#define ZUBLARK_RECORD_OF(procedure, record) \
    template <>                              \
    struct RecordOf<ServerProcedure::procedure> { using type = record; }

// All fifteen ServerProcedure enumerators are mapped, one per line.
ZUBLARK_RECORD_OF(ClientConnectionRequest, NetworkPlayerConnectionRequestData);
ZUBLARK_RECORD_OF(PlayerMove, NetworkPlayerMoveData);
ZUBLARK_RECORD_OF(PlayerJump, NetworkPlayerJumpData);
ZUBLARK_RECORD_OF(PlayerDuck, NetworkPlayerDuckData);
ZUBLARK_RECORD_OF(PlayerEntranceInVehicle, NetworkPlayerEntranceInVehicleData);
ZUBLARK_RECORD_OF(PlayerCancelEntranceInVehicle, NetworkPlayerCancelEntranceInVehicleData);
ZUBLARK_RECORD_OF(PlayerExitFromVehicle, NetworkPlayerExitFromVehicleData);
ZUBLARK_RECORD_OF(PlayerFire, NetworkPlayerFireData);
ZUBLARK_RECORD_OF(PlayerAim, NetworkPlayerAimData);
ZUBLARK_RECORD_OF(PlayerWeaponChange, NetworkPlayerWeaponChangeData);
ZUBLARK_RECORD_OF(PlayerHealthAndArmorChange, NetworkPlayerHealthAndArmorChangeData);
ZUBLARK_RECORD_OF(PlayerSpawnRequest, NetworkPlayerSpawnRequestData);
ZUBLARK_RECORD_OF(PlayerModelChange, NetworkPlayerModelChangeData);
ZUBLARK_RECORD_OF(PlayerComponentsChange, NetworkPlayerComponentsChangeData);
ZUBLARK_RECORD_OF(PlayerChat, NetworkPlayerChatData);

#undef ZUBLARK_RECORD_OF

// Shorthand, e.g. RecordOfT<ServerProcedure::PlayerChat> is NetworkPlayerChatData.
template <ServerProcedure P>
using RecordOfT = typename RecordOf<P>::type;

}  // namespace protocol
