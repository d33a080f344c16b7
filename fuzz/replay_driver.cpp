// replay_driver.cpp - runs a fuzz target over files and directories when libFuzzer is not available.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace {

// An unreadable or missing file yields zero bytes, and the target still runs once on that empty
// input; the return value is always 1.
int replayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            // Directories are walked recursively and only regular files are replayed, while any
            // other argument is replayed as given; the exit code is 0 whatever the target did.
            for (auto& entry : std::filesystem::recursive_directory_iterator(p))
                if (entry.is_regular_file()) count += replayFile(entry.path());
        } else {
            count += replayFile(p);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
