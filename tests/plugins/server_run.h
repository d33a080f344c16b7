// Runs the real zublark-server in a temporary directory: plugins copied into
// plugins/, console lines fed on stdin one after another, then "exit".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "log_text.h"
#include "temp_directory.h"

struct ServerRunResult {
    int exitCode = -1;          // -1 when the server had to be killed
    std::vector<std::string> log;  // server.log lines, time stamps removed
    std::string output;            // everything written to stdout and stderr
};

class ServerDirectory {
public:
    ServerDirectory();

    const std::filesystem::path& Path() const { return directory_.Path(); }
    // Copies a built library into plugins/ under `fileName`.
    void AddPlugin(const std::string& library, const std::string& fileName) const;
    void WriteFile(const std::string& relativePath, const std::string& content) const {
        directory_.Write(relativePath, content);
    }
    bool Exists(const std::string& relativePath) const { return directory_.Exists(relativePath); }

    // Starts the server, feeds the lines and "exit", waits for it to end.
    // Unless `gamemodeRequired`, start-up goes on without a gamemode.
    ServerRunResult Run(const std::vector<std::string>& lines, bool gamemodeRequired = false) const;

    // One console line and the log lines it must produce, in order.
    struct Step {
        std::string line;
        std::vector<std::string> expected;
    };
    // Runs the steps' lines; empty when every step's lines follow the
    // previous step's in the log, else the first step that did not.
    std::string RunSteps(const std::vector<Step>& steps) const;

private:
    TempDirectory directory_{"zublark-plugins"};
};

// The head and rules that plugin_list prints around its lines.
inline const std::string kListHead = "Loaded plugins:";
inline const std::string kListRule = "---------------------";
