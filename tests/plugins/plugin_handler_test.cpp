// The plugin handler as plugins call it: argument accessors inside a command,
// console variables by handle, ownership across plugins, handle types,
// callers that are no plugin, and Printf.
#include <gtest/gtest.h>

#include "server_run.h"

namespace {

// What "<prefix> get <handle>" prints when every read fails.
std::string AllReadsFail(const std::string& prefix) {
    // Every field shows its failure marker, and the name reads as null.
    return prefix + " get: name=null string=fail int=fail float=fail flags=fail";
}

// Each step calls alpha_args and checks, for each index, what the type, integer, float and string
// accessors return.
TEST(PluginHandler, ArgumentAccessorsInsideACommand) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    // Index 0 is the command name and indices 1 to count are the arguments, so with three
    // arguments every accessor fails at index 4. In the expected lines, 12 has type 1, -3.5 has
    // type 0 and text has type 2. In the third step the quoted pair is one argument, but the
    // whole-argument string keeps the raw text after the opening quote. There, "-" reads as
    // integer 0 with no float.
    EXPECT_EQ(server.RunSteps({
                  {"alpha_args 12 -3.5 word",
                   {"alpha_args: count=3/3 string=12 -3.5 word",
                    // index 0 is the name: text, so it is no integer or float
                    "alpha_args: 0 type=2 int=fail float=fail string=alpha_args",
                    "alpha_args: 1 type=1 int=12 float=fail string=12",
                    "alpha_args: 2 type=0 int=fail float=-3.500000 string=-3.5",
                    "alpha_args: 3 type=2 int=fail float=fail string=word",
                    "alpha_args: 4 type=fail int=fail float=fail string=fail"}},
                  // Without arguments no type is known: the name converts unchecked.
                  {"alpha_args",
                   {"alpha_args: count=0/0 string=null",
                    "alpha_args: 0 type=fail int=0 float=0.000000 string=alpha_args",
                    "alpha_args: 1 type=fail int=fail float=fail string=fail"}},
                  {"alpha_args \"two words\"  - 007",
                   {"alpha_args: count=3/3 string=two words\"  - 007",
                    "alpha_args: 1 type=2 int=fail float=fail string=two words",
                    "alpha_args: 2 type=1 int=0 float=fail string=-",
                    "alpha_args: 3 type=1 int=7 float=fail string=007",
                    "alpha_args: 4 type=fail int=fail float=fail string=fail"}},
              }),
              "");
}

// The test creates, bounds, sets, resets and flags variables by handle, then checks which handles
// a plugin may read.
TEST(PluginHandler, ConsoleVariablesByHandle) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    // Handles follow creation order: after the plugin's two commands, p_int gets 40, p_float 41,
    // p_text 42 and p_cmd 43. Setting 70 on p_int, bounded 0 to 10, stores 10. Reset restores the
    // created value 5 but keeps flags 6. find reports hostname as 20, yet "alpha get 20" fails
    // while the calls by name succeed. Printf output keeps "%s%d%n" literally.
    EXPECT_EQ(server.RunSteps({
                  // 0-37 are the server's, 38 and 39 the plugin's two commands.
                  {"alpha create_int p_int 5 0 10", {"alpha create_int: 40"}},
                  {"alpha get p_int", {"alpha get: name=p_int string=5 int=5 float=fail flags=0"}},
                  {"alpha bounds p_int", {"alpha bounds: int 0 10 float fail fail"}},
                  {"alpha set_int p_int 70", {"alpha set_int: ok"}},
                  {"alpha get p_int", {"alpha get: name=p_int string=10 int=10 float=fail flags=0"}},
                  {"alpha set_float p_int 1.5", {"alpha set_float: fail"}},
                  {"alpha set_string p_int abc", {"alpha set_string: fail"}},
                  {"alpha set_bound_int p_int 7 1 3", {"alpha set_bound_int: ok"}},
                  {"alpha bounds p_int", {"alpha bounds: int 0 10 float fail fail"}},
                  {"alpha set_bound_int p_int 1 0 0", {"alpha set_bound_int: ok"}},
                  {"alpha bounds p_int", {"alpha bounds: int 0 fail float fail fail"}},
                  {"alpha set_flags p_int 6", {"alpha set_flags: ok"}},
                  {"alpha reset p_int", {"alpha reset: ok"}},
                  {"alpha get p_int", {"alpha get: name=p_int string=5 int=5 float=fail flags=6"}},
                  {"p_int 3", {}},  // the operator sets it too
                  {"alpha get p_int", {"alpha get: name=p_int string=3 int=3 float=fail flags=6"}},
                  {"alpha create_int p_int 1", {"alpha create_int: -1"}},  // name taken
                  {"alpha create_float p_float 1.5", {"alpha create_float: 41"}},
                  {"alpha get p_float",
                   {"alpha get: name=p_float string=1.500000 int=fail float=1.500000 flags=0"}},
                  {"alpha create_string p_text hi", {"alpha create_string: 42"}},
                  {"alpha set_int p_text 3", {"alpha set_int: ok"}},  // unbounded: becomes an integer
                  {"alpha get p_text", {"alpha get: name=p_text string=3 int=3 float=fail flags=0"}},
                  // A command's handle is no variable; another module's handle is not ours.
                  {"alpha register p_cmd", {"alpha register: 43"}},
                  {"p_cmd", {"alpha: registered command ran"}},
                  {"alpha get p_cmd", {AllReadsFail("alpha")}},
                  {"alpha get 20", {AllReadsFail("alpha")}},
                  {"alpha set_int 37 1", {"alpha set_int: fail"}},
                  {"alpha find hostname", {"alpha find: 20"}},
                  {"alpha set_string hostname Plugged", {"alpha set_string: ok"}},
                  {"alpha get hostname",
                   {"alpha get: name=hostname string=Plugged int=fail float=fail flags=0"}},
                  {"alpha find nosuch", {"alpha find: -1"}},
                  {"alpha printf", {"alpha printf: 100% %s%d%n"}},
                  {"alpha stranger", {"alpha stranger: -1 -1 fail null"}},
                  {"plugin_unload 0", {"Plugin \"0\" has been unloaded successfully"}},
                  // The server keeps hostname; the plugin's own symbols are gone.
                  {"p_int", {"Unknown command \"p_int\""}},
                  {"p_cmd", {"Unknown command \"p_cmd\""}},
              }),
              "");
}

// The test checks that a variable outlives its creator once another plugin has found it.
TEST(PluginHandler, VariableFoundByASecondPluginOutlivesItsCreator) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    server.AddPlugin(PROBE_BETA_PATH, "beta.so");
    // shared, created by alpha, survives alpha's unload because beta found it, and the operator
    // can still set it. It disappears only when beta is unloaded too. "alpha get 43" fails because
    // beta created beta_own. When alpha is reloaded, its commands take 38 and 39 again, so its
    // next variable gets 40.
    EXPECT_EQ(server.RunSteps({
                  // alpha's commands are 38 and 39, beta's 40 and 41
                  {"alpha create_int shared 7", {"alpha create_int: 42"}},
                  {"beta find shared", {"beta find: 42"}},
                  {"beta create_int beta_own 1", {"beta create_int: 43"}},
                  {"alpha get 43", {AllReadsFail("alpha")}},
                  {"plugin_unload 0", {"Plugin \"0\" has been unloaded successfully"}},
                  {"shared 9", {}},
                  {"beta get shared", {"beta get: name=shared string=9 int=9 float=fail flags=0"}},
                  {"plugin_unload 1", {"Plugin \"1\" has been unloaded successfully"}},
                  {"shared", {"Unknown command \"shared\""}},
                  // Freed handles are reused lowest first.
                  {"plugin_load alpha.so", {"alpha: OnLoaded"}},
                  {"alpha create_int again 1", {"alpha create_int: 40"}},
              }),
              "");
}

// The test checks that each handle type belongs to the plugin that allocated it.
TEST(PluginHandler, HandleTypesBelongToThePluginIndex) {
    ServerDirectory server;
    server.AddPlugin(PROBE_ALPHA_PATH, "alpha.so");
    server.AddPlugin(PROBE_BETA_PATH, "beta.so");
    // Trace: alpha gets 2 and 3, and beta gets 4. Alpha may not free 0, 1, beta's 4 or the
    // unallocated 9. After beta frees 4 and alpha frees 2, beta's next allocation is 2. free_types
    // releases alpha's remaining 3, which beta takes next. Unloading beta frees 2 and 3, so
    // alpha's next allocation is 2.
    EXPECT_EQ(server.RunSteps({
                  {"alpha alloc_type", {"alpha alloc_type: 2"}},
                  {"alpha alloc_type", {"alpha alloc_type: 3"}},
                  {"beta alloc_type", {"beta alloc_type: 4"}},
                  {"alpha free_type 0", {"alpha free_type: fail"}},  // built in, owner 255
                  {"alpha free_type 1", {"alpha free_type: fail"}},
                  {"alpha free_type 4", {"alpha free_type: fail"}},  // beta's
                  {"alpha free_type 9", {"alpha free_type: fail"}},
                  {"beta free_type 4", {"beta free_type: ok"}},
                  {"alpha free_type 2", {"alpha free_type: ok"}},
                  {"alpha free_type 2", {"alpha free_type: fail"}},
                  {"beta alloc_type", {"beta alloc_type: 2"}},  // lowest free number
                  {"alpha free_types", {"alpha free_types: done"}},
                  {"beta alloc_type", {"beta alloc_type: 3"}},
                  {"plugin_unload 1", {"Plugin \"1\" has been unloaded successfully"}},
                  {"alpha alloc_type", {"alpha alloc_type: 2"}},  // unloading freed beta's
              }),
              "");
}

}  // namespace
