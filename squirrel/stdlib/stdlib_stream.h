// stdlib_stream.h: the byte stream behind blobs and files, and the script base class that gives
// both their shared methods (eos, flush, len, tell, seek, readn, writen, readblob, writeblob).
#pragma once

#include "squirrel.h"

#include <cstddef>
#include <span>

namespace sqstdlib {

class Stream {
public:
    virtual ~Stream() = default;
    // Both return the number of bytes actually moved.
    virtual std::size_t Read(void* destination, std::size_t count) = 0;
    virtual std::size_t Write(const void* source, std::size_t count) = 0;
    // `origin` is 'b' (beginning), 'c' (current position) or 'e' (end); false when the target
    // position is outside the stream.
    virtual bool Seek(SQInteger offset, SQInteger origin) = 0;
    virtual SQInteger Tell() = 0;
    virtual SQInteger Length() = 0;
    virtual bool AtEnd() = 0;
    virtual bool Flush() = 0;
};

// Pushes the stream base class, creating it on first use (it lives in the registry so the blob
// and io libraries share one). Classes that derive from it store a Stream* as instance pointer.
SQRESULT PushStreamClass(HSQUIRRELVM v);

// Pushes a new class derived from the stream class, tagged with `typeTag`, holding `methods`.
SQRESULT PushStreamSubclass(HSQUIRRELVM v, SQUserPointer typeTag, std::span<const SQRegFunction> methods);

// The stream of the instance at `index`, or nullptr when it is no constructed stream.
Stream* GetStream(HSQUIRRELVM v, SQInteger index);

// The release hook for instances whose pointer is a Stream*.
SQInteger ReleaseStream(SQUserPointer p, SQInteger size);

}  // namespace sqstdlib
