// Re-registration timing.
#include "registration_schedule.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

std::uint32_t ReRegistrationInterval()
{
    // Unset means the hour; any text that is not a whole decimal number fitting 32 bits, or that
    // is zero, also falls back: "30" gives 30, while "30s", " 30" and "0" give 3600.
    const char* text = std::getenv(kReRegistrationIntervalVariable);
    if (text == nullptr)
        return kReRegistrationIntervalSeconds;
    const std::string_view digits(text);
    std::uint32_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || seconds == 0)
        return kReRegistrationIntervalSeconds;
    return seconds;
}

std::int64_t WallClockSeconds()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

bool IsReRegistrationDue(std::int64_t now, std::uint32_t lastRegistration, std::uint32_t interval)
{
    // The difference is signed, so a clock set back gives a negative elapsed time. For example,
    // now 7200, last 3600 and interval 3600 is due (3600 >= 3600), but now 3000 is not.
    const std::int64_t elapsed = now - static_cast<std::int64_t>(lastRegistration);
    return elapsed >= static_cast<std::int64_t>(interval);
}
