// Freeroam: drive around, chat, and let the operator hand out cars from the console.

// Words that never reach the other players; the operator can extend the list with freeroam_ban_word.
bannedWords <- ["cheat", "hack"];
// Chat lines per player id, for freeroam_stats.
chatLines <- {};
// Handle of the freeroam_welcome console variable.
welcomeVar <- -1;

spawnPoints <- [
    // model, x, y, z, angle, then three weapon/ammo pairs
    [0, 2488.56, -1666.84, 13.34, 0.0, 24, 50, 29, 200, 0, 0],
    [105, 1958.33, 1343.12, 15.36, 270.0, 30, 120, 0, 0, 0, 0],
    [170, -2018.56, 286.12, 35.14, 90.0, 25, 30, 4, 1, 0, 0]
];

cars <- [
    // model, x, y, z, angle, colour 1, colour 2
    [411, 2495.0, -1660.0, 13.3, 90.0, 1, 1],
    [560, 1965.0, 1340.0, 15.3, 0.0, 6, 6],
    [522, -2010.0, 290.0, 35.1, 180.0, 3, 0]
];

function OnGameModeInit()
{
    SetScriptName("Freeroam");
    SetScriptVersion("1.0.0.0");
    SetScriptAuthor("ZUBLARK");

    foreach (p in spawnPoints)
        addPlayerClass(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]);
    foreach (c in cars)
        CreateCar(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
    enableComponentSelect(true);

    ::welcomeVar = CreateConVar("freeroam_welcome", "Welcome to ZUBLARK freeroam!",
                                "Greeting logged for every joining player.");
    RegServerCmd("freeroam_car", "CmdCar",
                 "freeroam_car <model> [<colour1> <colour2>] : creates a car at the first spawn point", 0);
    RegServerCmd("freeroam_ban_word", "CmdBanWord", "freeroam_ban_word <word> : filters a word from the chat", 0);
    RegServerCmd("freeroam_stats", "CmdStats", "Shows how many lines every player has chatted.", 0);
    printr("Freeroam started with " + spawnPoints.len() + " classes and " + cars.len() + " cars");
}

function OnGameModeExit()
{
    printr("Freeroam is shutting down");
}

function OnPlayerConnect(playerid, name)
{
    printr(name + " is joining as player " + playerid);
    return 1;
}

function OnPlayerDisconnect(playerid)
{
    printr(GetPlayerName(playerid) + " left after " + (playerid in chatLines ? chatLines[playerid] : 0) + " chat lines");
    if (playerid in chatLines)
        delete chatLines[playerid];
}

function OnPlayerSpawn(playerid, classindex)
{
    local greeting = GetConVarString(welcomeVar);
    printr(GetPlayerName(playerid) + " spawned with class " + classindex + ". " + greeting);
}

function OnPlayerText(playerid, text)
{
    local lower = text.tolower();
    foreach (word in bannedWords) {
        if (lower.find(word) != null) {
            printr("Chat from " + GetPlayerName(playerid) + " blocked: " + text);
            return 0;
        }
    }
    chatLines[playerid] <- (playerid in chatLines ? chatLines[playerid] : 0) + 1;
    return 1;
}

function CmdCar(argc)
{
    local model = argc >= 1 ? GetCmdArgInt(1) : null;
    if (model == null) {
        printr("Usage: freeroam_car <model> [<colour1> <colour2>]");
        return;
    }
    local colour1 = argc >= 2 && GetCmdArgInt(2) != null ? GetCmdArgInt(2) : 0;
    local colour2 = argc >= 3 && GetCmdArgInt(3) != null ? GetCmdArgInt(3) : 0;
    local p = spawnPoints[0];
    local id = CreateCar(model, p[1] + 5.0, p[2], p[3], p[4], colour1, colour2);
    if (id == null)
        printr("No room for another car");
    else
        printr("Car " + id + " (model " + model + ") created");
}

function CmdBanWord(argc)
{
    if (argc < 1) {
        printr("Usage: freeroam_ban_word <word>");
        return;
    }
    local word = GetCmdArgString(1).tolower();
    bannedWords.append(word);
    printr("Chat filter now blocks \"" + word + "\"");
}

function CmdStats(argc)
{
    local count = 0;
    foreach (id, lines in chatLines) {
        printr(GetPlayerName(id) + ": " + lines + " lines");
        count++;
    }
    if (count == 0)
        printr("Nobody has chatted yet");
}
