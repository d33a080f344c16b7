// Generators: a suspended function yields a sequence that a loop consumes.
function gen(n) {
    for (local i = 0; i < n; i++) yield i;
    return null;
}
local total = 0;
for (local round = 1; round <= 2000; round++) {
    foreach (v in gen(500)) total += v;
}
print(total + "\n");
