// Form encoding of the master server post.
#include "server_listing.h"

namespace {

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string UrlEncodeFormValue(std::string_view text)
{
    // Every byte gets two digits of its unsigned value, so control characters
    // and bytes above 127 survive the trip instead of turning into "% 9" or "%FF".
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (IsAsciiLetterOrDigit(byte)) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string BuildRegistrationBody(const ServerListing& listing)
{
    std::string body;
    body += "port=" + std::to_string(listing.port);
    body += "&name=" + UrlEncodeFormValue(listing.name);
    body += "&mode=" + UrlEncodeFormValue(listing.gamemodeName);
    body += "&loc=" + UrlEncodeFormValue(kServerLocation);
    body += "&maxpl=" + std::to_string(listing.maxPlayers);
    body += "&password=";
    body += listing.passwordRequired ? '1' : '0';
    body += "&t=add";
    return body;
}
