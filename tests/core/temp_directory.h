// A fresh directory for one test, removed afterwards; optionally the working
// directory while it lives (each test runs in its own process under CTest).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDirectory {
public:
    TempDirectory() {
        // mkdtemp replaces "XXXXXX" in place, so it needs the string's writable buffer.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zublark-core-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDirectory() {
        // The working directory is restored only if Enter was called, since previous_ stays empty
        // otherwise; this happens before the removal.
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, so copying is disabled.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    void Enter() {
        // Remembers the current directory so the destructor can restore it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    const std::filesystem::path& Path() const { return path_; }

    void Write(const std::string& relative, const std::string& content) const {
        const auto file = path_ / relative;
        // Creates missing parents, e.g. "cfg" for "cfg/server.cfg".
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when Write returns.
        std::ofstream(file, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        // A missing file yields an empty string.
        std::ifstream file(path_ / relative, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
