-- Closures with free variables: create many small closures and call them.
function make_adder(n, k)
    return function(x) return x * k + n end
end
local total = 0
for i = 0, 199999 do
    local f = make_adder(i, 3)
    total = total + f(1) + f(2)
end
local add3 = make_adder(3, 1)
for i = 0, 999999 do
    total = total + add3(i) % 5
end
print(total)
