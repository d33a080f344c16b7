// sqstdblob.cpp: the blob library: a growable byte buffer with a read/write position, the
// `blob` class around it (a stream class, see stdlib_stream.h), and the byte-order helpers
// (castf2i, casti2f, swap2, swap4, swapfloat).
#include "sqstdblob.h"

#include "stdlib_stream.h"
#include "stdlib_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Owns the bytes and a read/write position. The position stays within [0, Size()] because Read
// clamps to the bytes left, Write grows the buffer to cover what it writes, Seek refuses targets
// past Length() and Resize pulls the position back.
class BlobBuffer final : public sqstdlib::Stream {
public:
    // The bytes start zero-filled and the position starts at 0.
    explicit BlobBuffer(std::size_t size) : bytes_(size, 0) {}

    std::size_t Size() const { return bytes_.size(); }
    unsigned char* Data() { return bytes_.data(); }

    std::size_t Read(void* destination, std::size_t count) override {
        // Clamps the request to the bytes left after the position: with size 10, position 7 and
        // count 5, three bytes are copied. At the end nothing is copied and 0 is returned.
        count = std::min(count, bytes_.size() - position_);
        if (count == 0) return 0;
        std::memcpy(destination, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    // Writing past the end grows the buffer.
    std::size_t Write(const void* source, std::size_t count) override {
        if (count == 0) return 0;
        // The position never exceeds the size, so growth leaves no gap: with size 4, position 2
        // and count 5, the buffer becomes 7 bytes.
        if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
        std::memcpy(bytes_.data() + position_, source, count);
        position_ += count;
        return count;
    }

    bool Seek(SQInteger offset, SQInteger origin) override {
        // 'b' counts from the start, 'c' from the position, and any other origin from the end. On
        // 10 bytes, offset -2 from the end gives position 8.
        SQInteger base = origin == 'b' ? 0 : origin == 'c' ? Tell() : Length();
        SQInteger target = base + offset;
        // A target before the start or past the end is refused and the position is left unchanged.
        if (target < 0 || target > Length()) return false;
        position_ = static_cast<std::size_t>(target);
        return true;
    }

    SQInteger Tell() override { return static_cast<SQInteger>(position_); }
    SQInteger Length() override { return static_cast<SQInteger>(bytes_.size()); }
    bool AtEnd() override { return position_ >= bytes_.size(); }
    bool Flush() override { return true; }

    // Growing fills the new bytes with zeros. The position is clamped so a truncation cannot leave
    // it past the end.
    void Resize(std::size_t size) {
        bytes_.resize(size);
        position_ = std::min(position_, size);
    }

    // Reverses each run of `width` bytes in place (a trailing partial run is left alone).
    void SwapEach(std::size_t width) {
        // With width 2, the bytes 01 02 03 04 05 become 02 01 04 03 05.
        for (std::size_t at = 0; at + width <= bytes_.size(); at += width)
            std::reverse(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(at + width));
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
};

// Only the address of this byte matters: it tags the blob class, so GetBlob accepts instances of
// that class and no others.
const char kBlobTypeTag = 0;
SQUserPointer BlobTypeTag() { return const_cast<char*>(&kBlobTypeTag); }
// The key under which the registry table holds the blob class.
constexpr const char* kRegistryKey = "std_blob";

// Returns null when the value at `index` is not an instance of the blob-tagged class, or when it
// has no buffer attached yet.
BlobBuffer* GetBlob(HSQUIRRELVM v, SQInteger index) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, index, &p, BlobTypeTag())) || !p) return nullptr;
    // Instances of stream classes hold a Stream*; a blob-tagged one always holds a BlobBuffer.
    return static_cast<BlobBuffer*>(static_cast<sqstdlib::Stream*>(p));
}

// Wraps a method body that needs `this` to be a constructed blob.
template <SQInteger (*Body)(HSQUIRRELVM, BlobBuffer&)>
SQInteger Method(HSQUIRRELVM v) {
    // Index 1 is the method's `this`.
    BlobBuffer* self = GetBlob(v, 1);
    if (!self) return sq_throwerror(v, "the object is not a blob");
    return Body(v, *self);
}

void AttachBuffer(HSQUIRRELVM v, SQInteger index, BlobBuffer* buffer) {
    // Stored as a Stream* so that code seeing only the Stream base reads the same pointer;
    // ReleaseStream is hooked to the instance's release.
    sq_setinstanceup(v, index, static_cast<sqstdlib::Stream*>(buffer));
    sq_setreleasehook(v, index, sqstdlib::ReleaseStream);
}

SQInteger Constructor(HSQUIRRELVM v) {
    // The size argument is optional and defaults to an empty blob.
    SQInteger size = sq_gettop(v) >= 2 ? sqstdlib::ArgumentAsInteger(v, 2) : 0;
    if (size < 0) return sq_throwerror(v, "negative size");
    SQUserPointer previous = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &previous, BlobTypeTag()))) return sq_throwerror(v, "the object is not a blob");
    // Running the constructor again on a live instance replaces its buffer, so the old one is
    // deleted first; on a fresh instance `previous` is null and the delete does nothing.
    delete static_cast<sqstdlib::Stream*>(previous);
    AttachBuffer(v, 1, new BlobBuffer(static_cast<std::size_t>(size)));
    return 0;
}

SQInteger Cloned(HSQUIRRELVM v) {
    BlobBuffer* original = GetBlob(v, 2);
    if (!original) return sq_throwerror(v, "the object is not a blob");
    // The copy takes both the bytes and the read/write position of the original at index 2.
    AttachBuffer(v, 1, new BlobBuffer(*original));
    return 0;
}

SQInteger Resize(HSQUIRRELVM v, BlobBuffer& self) {
    SQInteger size = sqstdlib::ArgumentAsInteger(v, 2);
    if (size < 0) return sq_throwerror(v, "negative size");
    self.Resize(static_cast<std::size_t>(size));
    return 0;
}

SQInteger Swap2(HSQUIRRELVM /*v*/, BlobBuffer& self) {
    self.SwapEach(2);
    return 0;
}

SQInteger Swap4(HSQUIRRELVM /*v*/, BlobBuffer& self) {
    self.SwapEach(4);
    return 0;
}

// blob[i] reads and writes single bytes.
SQInteger IndexCheck(HSQUIRRELVM v, BlobBuffer& self, std::size_t& index) {
    // Only integer keys in [0, Size()) are accepted. On success `index` is set and SQ_OK returned;
    // otherwise the thrown error is returned.
    if (sq_gettype(v, 2) != OT_INTEGER) return sq_throwerror(v, "wrong index");
    SQInteger i = 0;
    sq_getinteger(v, 2, &i);
    if (i < 0 || i >= static_cast<SQInteger>(self.Size())) return sq_throwerror(v, "index out of range");
    index = static_cast<std::size_t>(i);
    return SQ_OK;
}

SQInteger Get(HSQUIRRELVM v, BlobBuffer& self) {
    std::size_t index = 0;
    if (SQ_FAILED(IndexCheck(v, self, index))) return SQ_ERROR;
    sq_pushinteger(v, self.Data()[index]);
    return 1;
}

SQInteger Set(HSQUIRRELVM v, BlobBuffer& self) {
    std::size_t index = 0;
    if (SQ_FAILED(IndexCheck(v, self, index))) return SQ_ERROR;
    // Only the low 8 bits are stored: 257 becomes 1 and -1 becomes 255.
    self.Data()[index] = static_cast<unsigned char>(sqstdlib::ArgumentAsInteger(v, 3));
    // The assigned value is returned as the expression's result.
    sq_push(v, 3);
    return 1;
}

// Drives foreach: a null key starts at 0 and each later key yields the next index. On a 3-byte
// blob the keys go null→0, 0→1, 1→2; after 2 no value is returned, which ends the loop.
SQInteger NextIndex(HSQUIRRELVM v, BlobBuffer& self) {
    SQInteger next = 0;
    if (sq_gettype(v, 2) != OT_NULL) {
        if (sq_gettype(v, 2) != OT_INTEGER) return sq_throwerror(v, "wrong index");
        sq_getinteger(v, 2, &next);
        ++next;
    }
    if (next < 0 || next >= static_cast<SQInteger>(self.Size())) return 0;
    sq_pushinteger(v, next);
    return 1;
}

SQInteger TypeOf(HSQUIRRELVM v) {
    sq_pushstring(v, "blob", -1);
    return 1;
}

// Copies the object representation, so both types must have the same size.
template <typename To, typename From>
To BitCast(From from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

SQInteger CastF2I(HSQUIRRELVM v) {
    // The number is narrowed to a float and its 32 bits are returned as an integer: 1.0 gives
    // 0x3F800000.
    sq_pushinteger(v, BitCast<std::int32_t>(static_cast<float>(sqstdlib::ArgumentAsFloat(v, 2))));
    return 1;
}

SQInteger CastI2F(HSQUIRRELVM v) {
    // The inverse of castf2i: the integer's low 32 bits are read as a float.
    sq_pushfloat(v, BitCast<float>(static_cast<std::int32_t>(sqstdlib::ArgumentAsInteger(v, 2))));
    return 1;
}

SQInteger SwapTwo(HSQUIRRELVM v) {
    auto x = static_cast<std::uint16_t>(sqstdlib::ArgumentAsInteger(v, 2));
    // Keeps only the low 16 bits and exchanges the two bytes: 0x1234 gives 0x3412, always in [0,
    // 65535].
    sq_pushinteger(v, static_cast<std::uint16_t>((x >> 8) | (x << 8)));
    return 1;
}

SQInteger SwapFour(HSQUIRRELVM v) {
    auto x = static_cast<std::uint32_t>(sqstdlib::ArgumentAsInteger(v, 2));
    // Reverses the four low bytes: 0x11223344 gives 0x44332211.
    sq_pushinteger(v, __builtin_bswap32(x));
    return 1;
}

SQInteger SwapFloat(HSQUIRRELVM v) {
    // Reverses the bytes of the float's 32-bit representation; the result can be any float value,
    // NaN included.
    auto bits = BitCast<std::uint32_t>(static_cast<float>(sqstdlib::ArgumentAsFloat(v, 2)));
    sq_pushfloat(v, BitCast<float>(__builtin_bswap32(bits)));
    return 1;
}

// Each entry gives a name, a function, a parameter count (negative means at least that many) and a
// typemask starting with `this`. 'x' is an instance, 'n' a number and '.' any value, so the
// constructor accepts `this` with an optional size.
constexpr SQRegFunction kBlobMethods[] = {
    {"constructor", Constructor, -1, "xn"},
    {"_cloned", Cloned, 2, "xx"},
    {"resize", Method<Resize>, 2, "xn"},
    {"swap2", Method<Swap2>, 1, "x"},
    {"swap4", Method<Swap4>, 1, "x"},
    {"_get", Method<Get>, 2, "x."},
    {"_set", Method<Set>, 3, "x.n"},
    {"_nexti", Method<NextIndex>, 2, "x."},
    {"_typeof", TypeOf, 1, "x"},
};

// The byte-order globals take any `this` plus one number.
constexpr SQRegFunction kBlobGlobals[] = {
    {"castf2i", CastF2I, 2, ".n"},
    {"casti2f", CastI2F, 2, ".n"},
    {"swap2", SwapTwo, 2, ".n"},
    {"swap4", SwapFour, 2, ".n"},
    {"swapfloat", SwapFloat, 2, ".n"},
};

}  // namespace

extern "C" SQRESULT sqstd_register_bloblib(HSQUIRRELVM v) {
    sqstdlib::StackTopGuard guard(v);
    // Expects the target table at the stack top; the globals go into it directly.
    if (SQ_FAILED(sqstdlib::RegisterFunctions(v, -1, kBlobGlobals))) return SQ_ERROR;
    sq_pushstring(v, "blob", -1);
    // Leaves the stack as table, "blob", class.
    if (SQ_FAILED(sqstdlib::PushStreamSubclass(v, BlobTypeTag(), kBlobMethods))) return SQ_ERROR;
    // sqstd_createblob finds the class through the registry, whatever scripts do to the root table.
    sq_pushregistrytable(v);
    sq_pushstring(v, kRegistryKey, -1);
    // Copies the class above the registry and key, so the newslot at -3 stores registry[key] =
    // class and the class stays in place for the table.
    sq_push(v, -3);
    if (SQ_FAILED(sq_newslot(v, -3, SQFalse))) return SQ_ERROR;
    sq_pop(v, 1);
    // After the registry is popped, the stack is again table, "blob", class, so this binds `blob`
    // in the target table.
    return sq_newslot(v, -3, SQFalse);
}

// Calls the registered class with the root table as `this` and `size`, leaving the new instance on
// the stack. On any failure the stack is restored to its entry height and null is returned. The
// returned pointer is the vector's storage, so a later resize or write past the end can move it.
extern "C" SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size) {
    SQInteger top = sq_gettop(v);
    sq_pushregistrytable(v);
    sq_pushstring(v, kRegistryKey, -1);
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        // After sq_rawget the stack holds registry, class; removing the registry leaves the class
        // to be called.
        sq_remove(v, -2);  // the registry
        sq_pushroottable(v);
        sq_pushinteger(v, size);
        if (SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQFalse))) {
            sq_remove(v, -2);  // the class
            if (BlobBuffer* blob = GetBlob(v, -1)) return blob->Data();
        }
    }
    sq_settop(v, top);
    return nullptr;
}

extern "C" SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr) {
    BlobBuffer* blob = GetBlob(v, idx);
    // The pointer has the same lifetime as the one sqstd_createblob returns.
    if (!blob) return sq_throwerror(v, "the object is not a blob");
    *ptr = blob->Data();
    return SQ_OK;
}

extern "C" SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx) {
    BlobBuffer* blob = GetBlob(v, idx);
    // Reports -1 instead of throwing when the value is not a blob.
    return blob ? static_cast<SQInteger>(blob->Size()) : -1;
}
