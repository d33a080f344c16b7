// ScriptEntry: one loaded gamemode or filterscript and its virtual machine.
#pragma once

#include <cstdint>
#include <string>

#include <squirrel.h>

struct ScriptEntry {
    bool paused = false;
    std::string name;
    std::string version;
    std::string author;
    bool ready = false;  // false while the script file's top-level code runs
    HSQUIRRELVM vm = nullptr;
    std::string fileName;  // as given to the load, without the directory
    // Identifies this load, so that code resuming after a nested console command can tell whether
    // the slot still holds the same script (an address may be reused by a new entry).
    std::uint64_t serial = 0;
    bool unloading = false;  // OnFilterScriptExit is running; a nested unload of it is refused
};
