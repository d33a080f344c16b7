// stdlib_stream.cpp: the stream base class and the methods blobs and files share.
#include "stdlib_stream.h"

#include "sqstdblob.h"
#include "stdlib_support.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sqstdlib {

namespace {

// Only the address of the tag matters; it identifies the shared stream base class.
const char kStreamTypeTag = 0;
SQUserPointer StreamTypeTag() { return const_cast<char*>(&kStreamTypeTag); }
// Registry key under which one base class per VM is kept, shared by the blob and io libraries.
constexpr const char* kRegistryKey = "std_stream";

// Wraps a method body that needs `this` to be a constructed stream.
template <SQInteger (*Body)(HSQUIRRELVM, Stream&)>
SQInteger Method(HSQUIRRELVM v) {
    // GetStream returns null for a foreign tag and for a stream that is not yet constructed, so
    // Body always receives a valid reference.
    Stream* self = GetStream(v, 1);
    if (!self) return sq_throwerror(v, "the object is not a stream");
    return Body(v, *self);
}

// Returns 1 at the end of the stream, otherwise no value, so the script gets null.
SQInteger Eos(HSQUIRRELVM v, Stream& self) {
    if (!self.AtEnd()) return 0;
    sq_pushinteger(v, 1);
    return 1;
}

// Reports success as 1 and failure as null, the same way eos() does.
SQInteger Flush(HSQUIRRELVM v, Stream& self) {
    if (!self.Flush()) return 0;
    sq_pushinteger(v, 1);
    return 1;
}

SQInteger Len(HSQUIRRELVM v, Stream& self) {
    sq_pushinteger(v, self.Length());
    return 1;
}

SQInteger Tell(HSQUIRRELVM v, Stream& self) {
    sq_pushinteger(v, self.Tell());
    return 1;
}

SQInteger Seek(HSQUIRRELVM v, Stream& self) {
    // The origin is a character code and defaults to 'b'; range checks are left to Stream::Seek.
    SQInteger origin = sq_gettop(v) >= 3 ? ArgumentAsInteger(v, 3) : 'b';
    if (origin != 'b' && origin != 'c' && origin != 'e') return sq_throwerror(v, "invalid origin");
    if (!self.Seek(ArgumentAsInteger(v, 2), origin)) return sq_throwerror(v, "seek out of range");
    return 0;
}

SQInteger ReadBlob(HSQUIRRELVM v, Stream& self) {
    SQInteger size = ArgumentAsInteger(v, 2);
    if (size < 0) return sq_throwerror(v, "negative size");
    // The staging buffer is capped at 1 << 20 = 1048576 bytes, so a huge requested size allocates
    // nothing up front.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<SQInteger>(size, 1 << 20)));
    std::vector<unsigned char> data;
    // Read in chunks: `size` comes from the script and may be far larger than the stream.
    while (static_cast<SQInteger>(data.size()) < size) {
        // For size 3000000 the requests are 1048576, 1048576 and 902848 bytes.
        std::size_t want = std::min(bytes.size(), static_cast<std::size_t>(size) - data.size());
        std::size_t got = self.Read(bytes.data(), want);
        data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read ends the loop; the blob holds whatever was read, possibly zero bytes.
        if (got < want) break;
    }
    SQInteger top = sq_gettop(v);
    auto* destination = static_cast<unsigned char*>(sqstd_createblob(v, static_cast<SQInteger>(data.size())));
    // An unchanged stack top is taken to mean that no blob was pushed.
    if (sq_gettop(v) == top) return sq_throwerror(v, "the blob library is not registered");
    std::copy(data.begin(), data.end(), destination);
    return 1;
}

SQInteger WriteBlob(HSQUIRRELVM v, Stream& self) {
    SQUserPointer data = nullptr;
    SQInteger size = sqstd_getblobsize(v, 2);
    if (size < 0 || SQ_FAILED(sqstd_getblob(v, 2, &data))) return sq_throwerror(v, "invalid param");
    // Copy first: a blob may be written into itself.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> copy(bytes, bytes + size);
    // A partial write counts as an error; the bytes already written are not undone.
    if (self.Write(copy.data(), copy.size()) != copy.size()) return sq_throwerror(v, "io error");
    return 0;
}

// Moves the raw bytes in host byte order, with no conversion; a short read is a failure.
template <typename T>
bool ReadValue(Stream& stream, T& value) {
    return stream.Read(&value, sizeof value) == sizeof value;
}

// Codes: 'l' 64-bit, 'i' 32-bit, 's'/'w' signed and unsigned 16-bit, 'c'/'b' signed and unsigned
// 8-bit, 'f' float, 'd' double. A byte 0xFF reads as -1 with 'c' and as 255 with 'b'.
SQInteger ReadN(HSQUIRRELVM v, Stream& self) {
    SQInteger type = ArgumentAsInteger(v, 2);
    bool ok = false;
    switch (type) {
        case 'l': { std::int64_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 'i': { std::int32_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 's': { std::int16_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 'w': { std::uint16_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 'c': { std::int8_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 'b': { std::uint8_t x; if ((ok = ReadValue(self, x))) sq_pushinteger(v, x); break; }
        case 'f': { float x; if ((ok = ReadValue(self, x))) sq_pushfloat(v, x); break; }
        case 'd': { double x; if ((ok = ReadValue(self, x))) sq_pushfloat(v, static_cast<SQFloat>(x)); break; }
        default: return sq_throwerror(v, "invalid format");
    }
    if (!ok) return sq_throwerror(v, "io error");
    return 1;
}

template <typename T>
bool WriteValue(Stream& stream, T value) {
    return stream.Write(&value, sizeof value) == sizeof value;
}

SQInteger WriteN(HSQUIRRELVM v, Stream& self) {
    SQInteger type = ArgumentAsInteger(v, 3);
    // Argument 2 is read both ways and the format picks one. Narrowing casts wrap, so 300 written
    // with 'b' stores 44.
    SQInteger i = ArgumentAsInteger(v, 2);
    SQFloat f = ArgumentAsFloat(v, 2);
    bool ok = false;
    switch (type) {
        case 'l': ok = WriteValue(self, static_cast<std::int64_t>(i)); break;
        case 'i': ok = WriteValue(self, static_cast<std::int32_t>(i)); break;
        case 's': ok = WriteValue(self, static_cast<std::int16_t>(i)); break;
        case 'w': ok = WriteValue(self, static_cast<std::uint16_t>(i)); break;
        case 'c': ok = WriteValue(self, static_cast<std::int8_t>(i)); break;
        case 'b': ok = WriteValue(self, static_cast<std::uint8_t>(i)); break;
        case 'f': ok = WriteValue(self, static_cast<float>(f)); break;
        case 'd': ok = WriteValue(self, static_cast<double>(f)); break;
        default: return sq_throwerror(v, "invalid format");
    }
    if (!ok) return sq_throwerror(v, "io error");
    return 0;
}

constexpr SQRegFunction kStreamMethods[] = {
    {"eos", Method<Eos>, 1, "x"},
    {"flush", Method<Flush>, 1, "x"},
    {"len", Method<Len>, 1, "x"},
    {"tell", Method<Tell>, 1, "x"},
    {"seek", Method<Seek>, -2, "xnn"},
    {"readblob", Method<ReadBlob>, 2, "xn"},
    {"writeblob", Method<WriteBlob>, 2, "xx"},
    {"readn", Method<ReadN>, 2, "xn"},
    {"writen", Method<WriteN>, 3, "xnn"},
};

}  // namespace

// With hasBase, PushNewClass takes the base pushed just before and leaves the derived class; on
// failure one value is popped.
SQRESULT PushStreamSubclass(HSQUIRRELVM v, SQUserPointer typeTag, std::span<const SQRegFunction> methods) {
    if (SQ_FAILED(PushStreamClass(v))) return SQ_ERROR;
    if (SQ_FAILED(PushNewClass(v, true, typeTag, methods))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    return SQ_OK;
}

// On a hit, lookup leaves only the class above the entry top; on a miss it resets the stack to the
// entry top.
SQRESULT PushStreamClass(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    auto lookup = [&] {
        sq_pushregistrytable(v);
        sq_pushstring(v, kRegistryKey, -1);
        // On success sq_rawget replaces the key with the value, leaving the registry below it.
        if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
            sq_remove(v, -2);  // the registry
            return true;
        }
        sq_settop(v, top);
        return false;
    };
    if (lookup()) return SQ_OK;
    {
        StackTopGuard guard(v);
        sq_pushregistrytable(v);
        sq_pushstring(v, kRegistryKey, -1);
        // The new slot goes into the registry, which sits below the key and the class.
        if (SQ_FAILED(PushNewClass(v, false, StreamTypeTag(), kStreamMethods)) || SQ_FAILED(sq_newslot(v, -3, SQFalse)))
            return SQ_ERROR;
    }
    // The second lookup pushes the class that was just stored.
    return lookup() ? SQ_OK : SQ_ERROR;
}

Stream* GetStream(HSQUIRRELVM v, SQInteger index) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, index, &p, StreamTypeTag()))) return nullptr;
    return static_cast<Stream*>(p);
}

// The virtual destructor lets each derived stream release its own resources.
SQInteger ReleaseStream(SQUserPointer p, SQInteger /*size*/) {
    delete static_cast<Stream*>(p);
    return 1;
}

}  // namespace sqstdlib
