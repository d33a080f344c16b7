// Vehicles created by scripts (slot = vehicle id). They live until the process ends.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/world/vehicle.h"

// Told about every new vehicle so that it can reach the clients (the network manager).
class VehicleAnnouncer {
public:
    virtual ~VehicleAnnouncer() = default;
    virtual bool AnnounceVehicle(int16_t vehicleId) = 0;
};

class VehicleRegistry {
public:
    static constexpr int16_t maxVehicles = 64;

    // The vehicle id, or -1 when the table is full. The new vehicle is announced.
    int16_t AddVehicle(int32_t model, const Vector3& position, float angle, uint8_t color1, uint8_t color2);
    const Vehicle* GetVehicle(int16_t vehicleId) const;
    bool SetVehiclePosition(int16_t vehicleId, const Vector3& position);
    bool SetVehicleAngle(int16_t vehicleId, float angle);

    int16_t slotCount() const { return static_cast<int16_t>(vehicles_.size()); }

    // Who hears of new vehicles; none until the network starts.
    void SetAnnouncer(VehicleAnnouncer* announcer) { announcer_ = announcer; }

private:
    Vehicle* Find(int16_t vehicleId);

    std::vector<std::optional<Vehicle>> vehicles_;
    VehicleAnnouncer* announcer_ = nullptr;
};

extern VehicleRegistry gVehicleRegistry;
