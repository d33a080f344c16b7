// Natives 29 to 39 without players: failure values, the class and vehicle tables, component select.
#include <gtest/gtest.h>

#include "script_server_test.h"

namespace {

using WorldNatives = ScriptServerTest;

// No player is connected, so every id from 0, -1, 40 and 65536 is absent or out of range. The
// expected lines show these getters returning null, except the model, which returns integer 0, and
// the wanted level, which returns integer -1.
TEST_F(WorldNatives, ResultsAndFailureValues) {
    Start(R"(
function OnGameModeInit()
{
    foreach (id in [0, -1, 40, 65536]) {
        show("name " + id, GetPlayerName(id));
        show("model " + id, GetPlayerModel(id));
        show("angle " + id, GetPlayerAngle(id));
        show("score " + id, GetPlayerScore(id));
        show("health " + id, GetPlayerHealth(id));
        show("armour " + id, GetPlayerArmor(id));
        show("wanted " + id, GetPlayerWantedLevel(id));
    }
    show("name of text", GetPlayerName("0"));
    show("weapon", GiveWeapon(0, 24, 100));
    show("class missing argument", addPlayerClass(0, 1.0, 2.0, 3.0, 90.0, 24, 100, 0, 0, 0));
    show("class text model", addPlayerClass("0", 1.0, 2.0, 3.0, 90.0, 24, 100, 0, 0, 0, 0));
    show("first class", addPlayerClass(0, 1.0, 2.0, 3.0, 90.0, 24, 100, 0, 0, 0, 0));
    local last = null;
    for (local i = 1; i < 64; i++) last = addPlayerClass(7, 1, 2, 3, 4, 1, 1, 2, 2, 3, 3);
    show("last class", last);
    show("full class table", addPlayerClass(0, 1.0, 2.0, 3.0, 90.0, 24, 100, 0, 0, 0, 0));
    show("car missing argument", CreateCar(411, 1.0, 2.0, 3.0, 0.0, 1));
    show("first car", CreateCar(411, 1.0, 2.0, 3.0, 0.0, 1, 257));
    for (local i = 1; i < 64; i++) last = CreateCar(400 + i, i, i, i, 0, 0, 0);
    show("last car", last);
    show("full vehicle table", CreateCar(411, 1.0, 2.0, 3.0, 0.0, 1, 1));
    local select = FindConVar("sv_componentselect");
    show("select before", GetConVarInt(select));
    enableComponentSelect(true);
    show("select on", GetConVarInt(select));
    enableComponentSelect(1);
    show("select after integer", GetConVarInt(select));
    enableComponentSelect(false);
    show("select off", GetConVarInt(select));
    enableComponentSelect(true);
}
)");
    std::vector<std::string> expected;
    // The expected lines are built per id in the order the script prints them, because Missing
    // checks their order.
    for (const char* id : {"0", "-1", "40", "65536"}) {
        const std::string suffix = std::string(" ") + id;
        for (const std::string& line :
             {"name" + suffix + "=null", "model" + suffix + "=integer 0", "angle" + suffix + "=null",
              "score" + suffix + "=null", "health" + suffix + "=null", "armour" + suffix + "=null",
              "wanted" + suffix + "=integer -1"})
            expected.push_back(line);
    }
    // A call with ten arguments where eleven are expected fails: the class function returns -1 and
    // CreateCar returns null. The class and vehicle tables each take 64 entries, indices 0 and
    // then 1 to 63 from the loops. A 65th class gives -1 plus the "No free slots" message, and a
    // 65th car gives null. The integer 1 turns component select on just as true does.
    for (const char* line :
         {"name of text=null", "weapon=null", "class missing argument=integer -1", "class text model=integer -1",
          "first class=integer 0", "last class=integer 63", "Unable to add player class. No free slots.",
          "full class table=integer -1", "car missing argument=null", "first car=integer 0", "last car=integer 63",
          "full vehicle table=null", "select before=integer 0", "select on=integer 1", "select after integer=integer 1",
          "select off=integer 0"})
        expected.push_back(line);
    EXPECT_EQ(Missing(expected), "") << Joined(server_->Log());
    // The script's last call left component select on, so the console shows 1 against the default
    // 0.
    EXPECT_EQ(Lines("sv_componentselect"),
              (std::vector<std::string>{"\"sv_componentselect\" = \"1\" ( def. \"0\" ) min. 0 max. 1",
                                        " - Enables component select"}));
}

}  // namespace
