// Arrays: fill from a linear congruential generator, sort (built-in order and a script
// comparator), then iterate.
local n = 100000;
local a = [];
local seed = 42;
for (local i = 0; i < n; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    a.append(seed);
}
local b = array(n);
for (local i = 0; i < n; i++) b[i] = a[i];
a.sort();
b.sort(function(x, y) {
    if (x > y) return -1;
    if (x < y) return 1;
    return 0;
});
local sum = 0;
local ordered = 0;
foreach (i, v in a) {
    sum += v % 1000;
    if (v == b[n - i - 1]) ordered++;
}
print(sum + "\t" + ordered + "\n");
