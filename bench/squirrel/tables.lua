-- Tables: insert, look up and delete string keys, then integer keys.
local keys = {}
for i = 0, 99999 do keys[i] = "k" .. i end
local sum = 0
for round = 1, 2 do
    local t = {}
    for i = 0, 99999 do t[keys[i]] = i end
    for i = 0, 99999 do sum = sum + t[keys[i]] end
    for i = 0, 99999, 2 do t[keys[i]] = nil end
    for i = 1, 99999, 2 do sum = sum + t[keys[i]] end
    local n = {}
    for i = 0, 99999 do n[i * 7] = i end
    for i = 0, 99999 do sum = sum + n[i * 7] end
end
print(sum)
