// The wire form of a call's payload: the target object id as a 64-bit RakNet NetworkID,
// then the record. Both go through BitStream's generic Write, which on a little-endian
// machine reverses every multi-byte value; a whole record is one value, so it travels
// as its memory bytes backwards (last byte first).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "BitStream.h"
#include "RakNetTypes.h"
#include "shared/records.h"

namespace wire {

inline constexpr std::size_t kObjectIdBytes = sizeof(RakNet::NetworkID);

template <typename Record>
void WritePayload(RakNet::BitStream& out, RakNet::NetworkID target, const Record& record) {
    static_assert(kIsWireRecord<Record>);
    out.Write(target);
    out.Write(record);
}

// Reads a payload that must hold exactly one record of this type; anything longer or
// shorter is refused so that nothing is read beyond what was sent.
template <typename Record>
bool ReadPayload(RakNet::BitStream& in, RakNet::NetworkID& target, Record& record) {
    static_assert(kIsWireRecord<Record>);
    if (in.GetNumberOfUnreadBits() != BYTES_TO_BITS(kObjectIdBytes + sizeof(Record))) return false;
    return in.Read(target) && in.Read(record);
}

// A text field sent without a NUL inside it is cut at the field's end: its last byte
// becomes the terminator, so the record stays safe to read and to pass on.
template <std::size_t N>
void TerminateField(char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr) field[N - 1] = '\0';
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

}  // namespace wire
