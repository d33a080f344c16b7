/*
 * Creates a unique directory under the system temporary directory, reads and writes files relative
 * to it, and can make it the working directory. The destructor restores the previous working
 * directory and then deletes the whole tree.
 */
#include "temp_directory.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in the string's own buffer, so `pattern` holds the
    // created path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    // The earlier working directory is restored before removal, so the process is not left inside
    // a deleted directory.
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    std::error_code ignored;
    // Errors are ignored here, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::Write(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path file = path_ / relativePath;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(file, std::ios::binary) << content;
}

void TempDirectory::Remove(const std::string& relativePath) const {
    std::error_code ignored;
    std::filesystem::remove_all(path_ / relativePath, ignored);
}

bool TempDirectory::Exists(const std::string& relativePath) const {
    return std::filesystem::exists(path_ / relativePath);
}

void TempDirectory::Enter() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

std::string TempDirectory::Read(const std::string& relativePath) const {
    std::ifstream file(path_ / relativePath, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
