// Parsing of the sv_master setting.
#include "master_address.h"

#include <charconv>

std::optional<MasterAddress> ParseMasterAddress(std::string_view text)
{
    constexpr std::uint16_t kDefaultPort = 80;
    const auto colon = text.find(':');
    MasterAddress address;
    address.host = std::string(text.substr(0, colon));
    if (address.host.empty())
        return std::nullopt;
    // Whitespace inside a host name would only ever fail at name resolution;
    // refusing it here lets the log say what is wrong with the setting.
    if (address.host.find_first_of(" \t\r\n") != std::string::npos)
        return std::nullopt;
    if (colon == std::string_view::npos) {
        address.port = kDefaultPort;
        return address;
    }

    const std::string_view portText = text.substr(colon + 1);
    unsigned long port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size())
        return std::nullopt;
    if (port == 0 || port > 65535)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(port);
    return address;
}
