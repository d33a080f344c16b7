// When the server registers with the master server list again.
#pragma once

#include <cstdint>

// One hour of wall clock between registrations.
inline constexpr std::uint32_t kReRegistrationIntervalSeconds = 3600;

// Test seam: a positive whole number of seconds in this environment variable
// replaces the hour, so tests can see a re-registration without waiting.
// Operators have no reason to set it.
inline constexpr const char* kReRegistrationIntervalVariable = "ZUBLARK_TEST_MASTER_INTERVAL";

// The interval in force: the hour, or the test seam's value.
std::uint32_t ReRegistrationInterval();

// Seconds since 1970-01-01 UTC; lastRegistration keeps its low 32 bits.
std::int64_t WallClockSeconds();

// True once `interval` seconds have passed since `lastRegistration`; a clock
// set back before `lastRegistration` never makes it due.
bool IsReRegistrationDue(std::int64_t now, std::uint32_t lastRegistration, std::uint32_t interval);
