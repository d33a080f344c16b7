// The entry a server posts to the master server list, and its form encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ServerListing {
    std::uint16_t port = 0;
    std::string name;
    std::string gamemodeName;
    std::int16_t maxPlayers = 0;
    bool passwordRequired = false;
};

// The location every server reports.
inline constexpr std::string_view kServerLocation = "World";

// Form encoding of one value: ASCII letters and digits stay, every other byte
// becomes "%" and its two upper-case hexadecimal digits.
std::string UrlEncodeFormValue(std::string_view text);

// "port=%d&name=%s&mode=%s&loc=%s&maxpl=%d&password=%d&t=add", filled in from
// the listing with the texts form-encoded.
std::string BuildRegistrationBody(const ServerListing& listing);
