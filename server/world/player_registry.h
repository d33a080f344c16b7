// Players (one per admitted client, slot = player id) and the spawn classes scripts define.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/world/player.h"

class PlayerRegistry {
public:
    static constexpr int16_t maxPlayers = 32;
    static constexpr uint8_t maxClasses = 64;

    // Creates a player in `slot`; `name` is changed in place to the final, unique name.
    bool AddPlayer(int16_t slot, char (&name)[32]);
    void RemovePlayer(int16_t slot);
    // None for a negative slot, a slot at or beyond slotCount, or an empty slot.
    Player* GetPlayer(int16_t slot);
    const Player* GetPlayer(int16_t slot) const;
    // A copy of the player's name, or none as for GetPlayer.
    std::optional<std::string> CopyPlayerName(int16_t slot) const;
    // Makes `name` differ from every player's name; always succeeds.
    bool MakeUniqueName(char (&name)[32]) const;

    int16_t slotCount() const { return static_cast<int16_t>(players_.size()); }
    int16_t playerCount() const { return playerCount_; }

    // The class index, or nullopt when all 64 class slots are taken.
    std::optional<uint8_t> AddClass(int32_t model, const Vector3& position, float angle,
                                    const std::array<uint8_t, 8>& weapons, const std::array<int16_t, 8>& ammo);
    const PlayerClass* GetClass(uint8_t index) const;
    uint8_t classCount() const { return static_cast<uint8_t>(classes_.size()); }

private:
    std::vector<std::optional<Player>> players_;
    int16_t playerCount_ = 0;
    std::vector<std::optional<PlayerClass>> classes_;
};

extern PlayerRegistry gPlayerRegistry;
