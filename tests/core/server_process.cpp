/*
 * Starts the real server binary as a child process for a test. ServerOptions fills ChildOptions
 * with the program path from ZUBLARK_SERVER_PATH, the test's directory and the closed-input
 * choice, drops inherited ZUBLARK_ variables, and adds each extra "NAME=value" entry.
 */
#include "server_process.h"

namespace {

ChildOptions ServerOptions(const std::filesystem::path& directory, const std::vector<std::string>& environment,
                           bool closedInput) {
    ChildOptions options;
    options.program = ZUBLARK_SERVER_PATH;
    options.directory = directory;
    options.dropZublarkEnvironment = true;
    options.closedInput = closedInput;
    for (const std::string& entry : environment) {
        // The entry splits at its first "=": "A=b=c" sets A to "b=c", an entry with no "=" sets
        // its name to an empty value, and a repeated name keeps the last value.
        const auto equals = entry.find('=');
        options.environment[entry.substr(0, equals)] =
            equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    }
    return options;
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& directory, const std::vector<std::string>& environment,
                             bool closedInput)
    : process_(ServerOptions(directory, environment, closedInput)) {}
