// Vehicle slots; a new vehicle is announced to every client.
#include "server/world/vehicle_registry.h"

VehicleRegistry gVehicleRegistry;

// Reuses the first free slot, otherwise grows by one up to 64 slots. A full table returns -1 with
// nothing stored or announced. The vehicle is stored before it is announced, so the announcer can
// already read it through GetVehicle. With no announcer set, the vehicle is stored silently.
int16_t VehicleRegistry::AddVehicle(int32_t model, const Vector3& position, float angle, uint8_t color1,
                                    uint8_t color2) {
    std::size_t slot = 0;
    while (slot < vehicles_.size() && vehicles_[slot]) ++slot;
    if (slot == vehicles_.size()) {
        if (vehicles_.size() == static_cast<std::size_t>(maxVehicles)) return -1;
        vehicles_.emplace_back();
    }
    vehicles_[slot] = Vehicle{model, position, angle, color1, color2};
    const auto vehicleId = static_cast<int16_t>(slot);
    if (announcer_ != nullptr) announcer_->AnnounceVehicle(vehicleId);
    return vehicleId;
}

// Private lookup shared by the const GetVehicle and both setters. It returns null for negative,
// out-of-range or empty ids.
Vehicle* VehicleRegistry::Find(int16_t vehicleId) {
    if (vehicleId < 0 || vehicleId >= slotCount()) return nullptr;
    auto& entry = vehicles_[static_cast<std::size_t>(vehicleId)];
    return entry ? &*entry : nullptr;
}

const Vehicle* VehicleRegistry::GetVehicle(int16_t vehicleId) const {
    return const_cast<VehicleRegistry*>(this)->Find(vehicleId);
}

bool VehicleRegistry::SetVehiclePosition(int16_t vehicleId, const Vector3& position) {
    Vehicle* vehicle = Find(vehicleId);
    if (vehicle == nullptr) return false;
    vehicle->position = position;
    return true;
}

bool VehicleRegistry::SetVehicleAngle(int16_t vehicleId, float angle) {
    Vehicle* vehicle = Find(vehicleId);
    if (vehicle == nullptr) return false;
    vehicle->angle = angle;
    return true;
}
