// sqstdiolib.cpp: the io library: the `file` stream class, the stdin/stdout/stderr objects, and
// the dofile, loadfile and writeclosuretofile globals (over sqstd_dofile and friends).
#include "sqstdio.h"

#include "stdlib_stream.h"
#include "stdlib_support.h"

#include <cstdio>

namespace {

// Wraps a C FILE*. `owned` decides whether destruction closes it, which keeps the process's
// standard streams open.
class FileStream final : public sqstdlib::Stream {
public:
    FileStream(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
    ~FileStream() override {
        if (owned_) std::fclose(file_);
    }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Both return the count of bytes actually transferred, which may be short on error or end of
    // file.
    std::size_t Read(void* destination, std::size_t count) override { return std::fread(destination, 1, count, file_); }
    std::size_t Write(const void* source, std::size_t count) override { return std::fwrite(source, 1, count, file_); }

    bool Seek(SQInteger offset, SQInteger origin) override {
        // 'b' maps to SEEK_SET, 'c' to SEEK_CUR and any other origin to SEEK_END; the offset is
        // narrowed to long.
        int whence = origin == 'b' ? SEEK_SET : origin == 'c' ? SEEK_CUR : SEEK_END;
        return std::fseek(file_, static_cast<long>(offset), whence) == 0;
    }

    SQInteger Tell() override { return std::ftell(file_); }

    // Saves the position, seeks to the end to read the size, then returns to the saved position.
    // Returns -1 when the stream cannot report or change its position.
    SQInteger Length() override {
        long here = std::ftell(file_);
        if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
        long length = std::ftell(file_);
        std::fseek(file_, here, SEEK_SET);
        return length;
    }

    // Streams that cannot seek (a terminal, a pipe) know their end only once a read hit it.
    bool AtEnd() override {
        SQInteger length = Length();
        // For seekable files the end is reached when the position reaches the length.
        return length < 0 ? std::feof(file_) != 0 : Tell() >= length;
    }

    bool Flush() override { return std::fflush(file_) == 0; }

private:
    std::FILE* file_;
    bool owned_;
};

// The address of this byte tags the file class; its value is never read.
const char kFileTypeTag = 0;
SQUserPointer FileTypeTag() { return const_cast<char*>(&kFileTypeTag); }

void AttachFile(HSQUIRRELVM v, SQInteger index, FileStream* file) {
    sq_setinstanceup(v, index, static_cast<sqstdlib::Stream*>(file));
    sq_setreleasehook(v, index, sqstdlib::ReleaseStream);
}

// file(path, mode): opens like fopen.
SQInteger Constructor(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    const SQChar* mode = nullptr;
    sq_getstring(v, 2, &path);
    sq_getstring(v, 3, &mode);
    SQUserPointer previous = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &previous, FileTypeTag()))) return sq_throwerror(v, "the object is not a file");
    // The file is opened before the old stream is deleted, so a failed open leaves the instance as
    // it was.
    std::FILE* file = std::fopen(path, mode);
    if (!file) return sq_throwerror(v, "cannot open file");
    delete static_cast<sqstdlib::Stream*>(previous);
    AttachFile(v, 1, new FileStream(file, true));
    return 0;
}

// Returns false when the argument at `index` is absent, otherwise its truth value.
SQBool OptionalFlag(HSQUIRRELVM v, SQInteger index) {
    SQBool flag = SQFalse;
    if (sq_gettop(v) >= index) sq_tobool(v, index, &flag);
    return flag;
}

SQInteger DoFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    sq_push(v, 1);  // the caller's `this` becomes the script's
    // With the result flag set, sqstd_dofile leaves the script's return value on the stack, and
    // that value is returned. The optional bool goes in its last parameter.
    if (SQ_FAILED(sqstd_dofile(v, path, SQTrue, OptionalFlag(v, 3)))) return SQ_ERROR;
    return 1;
}

SQInteger LoadFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    // On success the compiled closure is left on the stack and returned.
    if (SQ_FAILED(sqstd_loadfile(v, path, OptionalFlag(v, 3)))) return SQ_ERROR;
    return 1;
}

SQInteger WriteClosureToFile(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    // Copies the closure argument to the top, where sqstd_writeclosuretofile takes it from.
    sq_push(v, 3);
    if (SQ_FAILED(sqstd_writeclosuretofile(v, path))) return SQ_ERROR;
    return 0;
}

constexpr SQRegFunction kFileMethods[] = {
    {"constructor", Constructor, 3, "xss"},
};

// A count of -2 means at least `this` and a path string, with an optional bool; writeclosuretofile
// needs a path and a closure.
constexpr SQRegFunction kIoGlobals[] = {
    {"dofile", DoFile, -2, ".sb"},
    {"loadfile", LoadFile, -2, ".sb"},
    {"writeclosuretofile", WriteClosureToFile, 3, ".sc"},
};

}  // namespace

extern "C" SQRESULT sqstd_register_iolib(HSQUIRRELVM v) {
    sqstdlib::StackTopGuard guard(v);
    // The target table's absolute index, so later pushes do not move it.
    const SQInteger table = guard.top();
    if (SQ_FAILED(sqstdlib::RegisterFunctions(v, table, kIoGlobals))) return SQ_ERROR;
    sq_pushstring(v, "file", -1);
    if (SQ_FAILED(sqstdlib::PushStreamSubclass(v, FileTypeTag(), kFileMethods))) return SQ_ERROR;
    // The standard streams belong to the process: their objects never close them.
    const struct {
        const char* name;
        std::FILE* file;
    } standardStreams[] = {{"stdin", stdin}, {"stdout", stdout}, {"stderr", stderr}};
    // The class's absolute index, which stays valid while the loop pushes names and instances
    // above it.
    const SQInteger fileClass = sq_gettop(v);
    for (const auto& stream : standardStreams) {
        sq_pushstring(v, stream.name, -1);
        // sq_createinstance does not run the constructor, so the stream is attached here directly,
        // unowned.
        if (SQ_FAILED(sq_createinstance(v, fileClass))) return SQ_ERROR;
        AttachFile(v, -1, new FileStream(stream.file, false));
        if (SQ_FAILED(sq_newslot(v, table, SQFalse))) return SQ_ERROR;
    }
    // With the loop's slots added, the stack is table, "file", class again, so this binds `file`
    // in the table.
    return sq_newslot(v, table, SQFalse);
}
