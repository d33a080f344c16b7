/*
 * Builds one flat JSON object as text, appending to a string that starts as "{". Each Add writes
 * the separator and a quoted key, then the value. Numbers are printed as integers or with up to
 * nine significant digits, and strings are escaped byte by byte. Finish closes the object.
 */
#include "client/json_writer.h"

#include <cmath>
#include <cstdio>

void JsonObject::Key(std::string_view key) {
    // A size above 1 means something already follows the opening brace, so a comma is needed; the
    // first key goes in bare.
    if (text_.size() > 1) text_ += ',';
    AppendString(key);
    text_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, long long value) {
    Key(key);
    AppendNumber(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
    Key(key);
    AppendNumber(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    Key(key);
    AppendString(text);
    return *this;
}

void JsonObject::AppendNumber(double value) {
    if (!std::isfinite(value)) {
        text_ += "null";  // JSON has no NaN or infinity
        return;
    }
    char buffer[32];
    // Nine significant digits let any float widened to double print back to the same float, so
    // 0.1f appears as 0.100000001 rather than 0.1.
    std::snprintf(buffer, sizeof(buffer), "%.9g", value);
    text_ += buffer;
}

void JsonObject::AppendString(std::string_view text) {
    text_ += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Texts are bytes of the game's code page: escape everything outside printable ASCII.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            text_ += escaped;
        } else {
            text_ += static_cast<char>(c);
        }
    }
    text_ += '"';
}
