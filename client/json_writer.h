// A tiny writer for the flat JSON objects zublark-bot prints.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class JsonObject {
public:
    JsonObject& Add(std::string_view key, long long value);
    // Any integral type, including bool, char and unsigned types, is widened to long long and
    // written as a plain integer; true is written as 1.
    template <std::integral T>
    JsonObject& Add(std::string_view key, T value) {
        return Add(key, static_cast<long long>(value));
    }
    JsonObject& Add(std::string_view key, double value);
    JsonObject& Add(std::string_view key, std::string_view text);
    // Elements go through the private AppendNumber overloads, so the element type must be one of
    // long long, int, int16_t, uint8_t, float or double, and NaN or infinite elements become null.
    template <typename T, std::size_t N>
    JsonObject& AddArray(std::string_view key, const T (&values)[N]) {
        Key(key);
        text_ += '[';
        for (std::size_t i = 0; i < N; ++i) {
            if (i) text_ += ',';
            AppendNumber(values[i]);
        }
        text_ += ']';
        return *this;
    }
    // Returns a copy with the closing brace added and leaves text_ untouched, so more members can
    // be added and Finish called again.
    std::string Finish() const { return text_ + "}"; }

private:
    void Key(std::string_view key);
    void AppendNumber(long long value) { text_ += std::to_string(value); }
    void AppendNumber(int value) { AppendNumber(static_cast<long long>(value)); }
    void AppendNumber(int16_t value) { AppendNumber(static_cast<long long>(value)); }
    void AppendNumber(uint8_t value) { AppendNumber(static_cast<long long>(value)); }
    void AppendNumber(double value);
    void AppendNumber(float value) { AppendNumber(static_cast<double>(value)); }
    void AppendString(std::string_view text);

    // Starting with the brace lets Key tell the first member from later ones by size alone.
    std::string text_ = "{";
};
