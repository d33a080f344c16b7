// Tables: insert, look up and delete string keys, then integer keys.
local keys = array(100000);
for (local i = 0; i < 100000; i++) keys[i] = "k" + i;
local sum = 0;
for (local round = 1; round <= 2; round++) {
    local t = {};
    for (local i = 0; i < 100000; i++) t[keys[i]] <- i;
    for (local i = 0; i < 100000; i++) sum += t[keys[i]];
    for (local i = 0; i < 100000; i += 2) delete t[keys[i]];
    for (local i = 1; i < 100000; i += 2) sum += t[keys[i]];
    local n = {};
    for (local i = 0; i < 100000; i++) n[i * 7] <- i;
    for (local i = 0; i < 100000; i++) sum += n[i * 7];
}
print(sum + "\n");
