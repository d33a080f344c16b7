// Player slots, unique names and spawn classes.
#include "server/world/player_registry.h"

#include <cstdio>
#include <cstring>

#include "server/core/log.h"

PlayerRegistry gPlayerRegistry;

namespace {

// Compares at most 32 bytes, so an unterminated 32-character name still compares correctly.
bool SameName(const char (&a)[32], const char* b) { return std::strncmp(a, b, 32) == 0; }

}  // namespace

// Rejects slots outside 0..31 and occupied slots. The vector grows on demand: adding slot 5 to an
// empty registry makes slotCount 6, with slots 0-4 empty.
bool PlayerRegistry::AddPlayer(int16_t slot, char (&name)[32]) {
    if (slot < 0 || slot >= maxPlayers) return false;
    if (slot >= slotCount()) players_.resize(static_cast<std::size_t>(slot) + 1);
    auto& entry = players_[static_cast<std::size_t>(slot)];
    if (entry) return false;
    // Runs before the entry is created, so the new player is never compared against itself.
    MakeUniqueName(name);
    entry.emplace();
    std::memcpy(entry->name, name, sizeof(entry->name));
    ++playerCount_;
    return true;
}

void PlayerRegistry::RemovePlayer(int16_t slot) {
    if (GetPlayer(slot) == nullptr) return;
    // Only the slot is emptied; the vector never shrinks, so slotCount is unchanged.
    players_[static_cast<std::size_t>(slot)].reset();
    --playerCount_;
}

Player* PlayerRegistry::GetPlayer(int16_t slot) {
    if (slot < 0 || slot >= slotCount()) return nullptr;
    auto& entry = players_[static_cast<std::size_t>(slot)];
    return entry ? &*entry : nullptr;
}

const Player* PlayerRegistry::GetPlayer(int16_t slot) const {
    return const_cast<PlayerRegistry*>(this)->GetPlayer(slot);
}

std::optional<std::string> PlayerRegistry::CopyPlayerName(int16_t slot) const {
    const Player* player = GetPlayer(slot);
    if (player == nullptr) return std::nullopt;
    return std::string(player->name, strnlen(player->name, sizeof(player->name)));
}

bool PlayerRegistry::MakeUniqueName(char (&name)[32]) const {
    // The base is what every "(n)" prefix is put before; it never includes an earlier prefix.
    char base[32];
    std::memcpy(base, name, sizeof(base));
    base[31] = '\0';
    // An empty name becomes "unnamed" before uniqueness is checked.
    if (base[0] == '\0') std::snprintf(base, sizeof(base), "%s", "unnamed");

    char candidate[32];
    std::memcpy(candidate, base, sizeof(candidate));
    int counter = 1;
    bool changed = true;
    // Rescans every player after any collision, because a new candidate may clash again. With
    // "Bob" and "(1)Bob" taken, "Bob" becomes "(1)Bob", then "(2)Bob", and the rescan finds no
    // match. snprintf truncates long results to 31 characters.
    while (changed) {
        changed = false;
        for (const auto& entry : players_) {
            if (entry && SameName(entry->name, candidate)) {
                std::snprintf(candidate, sizeof(candidate), "(%d)%s", counter, base);
                ++counter;
                changed = true;
            }
        }
    }
    std::memcpy(name, candidate, sizeof(candidate));
    return true;
}

// Reuses the first empty class slot, otherwise appends one. At 64 classes it logs and returns
// nullopt, and the index always fits uint8_t.
std::optional<uint8_t> PlayerRegistry::AddClass(int32_t model, const Vector3& position, float angle,
                                                const std::array<uint8_t, 8>& weapons,
                                                const std::array<int16_t, 8>& ammo) {
    std::size_t index = 0;
    while (index < classes_.size() && classes_[index]) ++index;
    if (index == classes_.size()) {
        if (classes_.size() == maxClasses) {
            LogPrint("%s", "Unable to add player class. No free slots.");
            return std::nullopt;
        }
        classes_.emplace_back();
    }
    classes_[index] = PlayerClass{model, position, angle, weapons, ammo};
    return static_cast<uint8_t>(index);
}

// Returns null for an index past the end or for an empty class slot.
const PlayerClass* PlayerRegistry::GetClass(uint8_t index) const {
    if (index >= classes_.size() || !classes_[index]) return nullptr;
    return &*classes_[index];
}
