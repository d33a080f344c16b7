-- Generators: a suspended function yields a sequence that a loop consumes.
function gen(n)
    return coroutine.wrap(function()
        for i = 0, n - 1 do coroutine.yield(i) end
    end)
end
local total = 0
for round = 1, 2000 do
    for v in gen(500) do total = total + v end
end
print(total)
