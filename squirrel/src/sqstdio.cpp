// sqstdio.cpp - loading and running script files.
#include "sqstdio.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Whole file into `out`; false when it cannot be read to the end (a directory
// opens on Linux but fails its first read).
bool readWholeFile(std::FILE* file, std::string& out) {
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
    return !std::ferror(file);
}

}  // namespace

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(filename, "rb"), std::fclose);
    if (!file) return sq_throwerror(v, "cannot open the file");
    std::string src;
    if (!readWholeFile(file.get(), src)) return sq_throwerror(v, "io error");
    if (src.size() >= 2 && (unsigned char)src[0] == 0xFA && (unsigned char)src[1] == 0xFA)
        return sq_throwerror(v, "invalid or corrupted closure stream");
    return sq_compilebuffer(v, src.data(), (SQInteger)src.size(), filename, printerror);
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror) {
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror))) return SQ_ERROR;
    sq_push(v, -2);
    if (SQ_SUCCEEDED(sq_call(v, 1, retval, SQTrue))) {
        sq_remove(v, retval ? -2 : -1);
        return 1;
    }
    sq_pop(v, 1);
    return SQ_ERROR;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename) {
    (void)filename;
    return sq_throwerror(v, "cannot serialize a closure");
}
