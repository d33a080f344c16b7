// Script texts shared by the script host tests.
#pragma once

#include <string>

// A script that logs "<tag>:<callback>" from every callback it receives, plus `extra` code.
inline std::string TracingScript(const std::string& tag, const std::string& extra = "") {
    std::string script;
    for (const char* callback : {"OnGameModeInit", "OnGameModeExit", "OnFilterScriptInit", "OnFilterScriptExit"})
        script += "function " + std::string(callback) + "() { printr(\"" + tag + ":" + callback + "\"); }\n";
    script += "function OnPlayerConnect(id, name) { printr(\"" + tag + ":OnPlayerConnect \" + id + \" \" + name); }\n";
    script += "function OnPlayerDisconnect(id) { printr(\"" + tag + ":OnPlayerDisconnect \" + id); }\n";
    script += "function OnPlayerSpawn(id, c) { printr(\"" + tag + ":OnPlayerSpawn \" + id + \" \" + c); }\n";
    script += "function OnPlayerText(id, text) { printr(\"" + tag + ":OnPlayerText \" + id + \" \" + text); }\n";
    return script + extra;
}

// Logs `label=<type> <value>` for a native's result ("label=null" for null), so that tests can
// tell 0 from false from null.
inline const char* kShowFunction = R"(
function show(label, value)
{
    if (value == null) printr(label + "=null");
    else printr(label + "=" + typeof value + " " + value);
}
)";
