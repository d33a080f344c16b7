// Greeter: logs who comes and goes, and keeps a list of names that may not join.

blockedNames <- [];
visits <- 0;

function OnFilterScriptInit()
{
    SetScriptName("Greeter");
    SetScriptVersion("1.0.0.0");
    SetScriptAuthor("ZUBLARK");
    RegServerCmd("greeter_block", "CmdBlock", "greeter_block <name> : refuses a player name", 0);
    RegServerCmd("greeter_visits", "CmdVisits", "Shows how many players have joined.", 0);
    printr("Greeter ready");
}

function OnFilterScriptExit()
{
    printr("Greeter stopped after " + visits + " visits");
}

function OnPlayerConnect(playerid, name)
{
    foreach (blocked in blockedNames) {
        if (blocked == name) {
            printr("Greeter refused " + name);
            return 0;
        }
    }
    visits++;
    return 1;
}

function OnPlayerSpawn(playerid, classindex)
{
    printr("Greeter: have fun, " + GetPlayerName(playerid) + "!");
}

function CmdBlock(argc)
{
    if (argc < 1) {
        printr("Usage: greeter_block <name>");
        return;
    }
    blockedNames.append(GetCmdArgString(1));
    printr("Greeter will refuse " + GetCmdArgString(1));
}

function CmdVisits(argc)
{
    printr("Greeter has seen " + visits + " players join");
}
