// Program entry of zublark-server. Takes no arguments; works in the current
// directory (cfg/, gamemodes/, filterscripts/, plugins/, server.log).
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "console/console_frontend.h"
#include "core/server_core.h"

namespace {

void OnStopSignal(int) { gServerCore.RequestStop(); }

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
}

// Test seam: lets start-up continue without a gamemode so that tests can run
// the server loop. Read here only; production runs never set it.
bool AllowNoGamemodeFromEnvironment() {
    const char* value = std::getenv("ZUBLARK_ALLOW_NO_GAMEMODE");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

int main() {
    InstallSignalHandlers();
    gServerCore.SetFrontEnd(MakeConsoleFrontEnd());
    if (AllowNoGamemodeFromEnvironment()) gServerCore.AllowRunningWithoutGamemode();

    // After a failed start-up the exit clean-up of what did start (scripts,
    // plugins, network) still prints, so the front end stays until the end.
    if (!gServerCore.Init()) return EXIT_FAILURE;
    while (gServerCore.IsRunning()) gServerCore.Tick();
    gServerCore.Shutdown();
    gServerCore.SetFrontEnd(nullptr);
    return EXIT_SUCCESS;
}
