-- String building: concatenating numbers and pieces, then growing and resetting a buffer.
local total = 0
for i = 0, 299999 do
    local s = "item" .. i .. ":" .. (i * 2)
    total = total + #s
end
local acc = ""
local resets = 0
for i = 0, 299999 do
    acc = acc .. "ab"
    if #acc > 200 then
        acc = ""
        resets = resets + 1
    end
end
print(total, resets)
