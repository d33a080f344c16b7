// A fresh directory under the system's temporary directory, removed again at the end;
// optionally the working directory while it lives (each test runs in its own process).
#pragma once

#include <filesystem>
#include <string>

class TempDirectory {
public:
    // `prefix` names the directory (prefix-XXXXXX); throws when none can be made.
    explicit TempDirectory(const std::string& prefix = "zublark-test");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Makes this the working directory until the end.
    void Enter();
    // Writes a file below the directory, making its parent directories.
    void Write(const std::string& relativePath, const std::string& content) const;
    void Remove(const std::string& relativePath) const;
    bool Exists(const std::string& relativePath) const;
    std::string Read(const std::string& relativePath) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
