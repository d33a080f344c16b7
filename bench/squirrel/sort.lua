-- Arrays: fill from a linear congruential generator, sort (built-in order and a script
-- comparator), then iterate.
local n = 100000
local a = {}
local seed = 42
for i = 1, n do
    seed = (seed * 1103515245 + 12345) % 2147483648
    a[i] = seed
end
local b = {}
for i = 1, n do b[i] = a[i] end
table.sort(a)
table.sort(b, function(x, y) return x > y end)
local sum = 0
local ordered = 0
for i, v in ipairs(a) do
    sum = sum + v % 1000
    if v == b[n - i + 1] then ordered = ordered + 1 end
end
print(sum, ordered)
