-- Classes: instantiate objects with a constructor and call their methods.
Point = {}
Point.__index = Point
function Point.new(x, y)
    return setmetatable({x = x, y = y}, Point)
end
function Point:add(other)
    return Point.new(self.x + other.x, self.y + other.y)
end
function Point:len2()
    return self.x * self.x + self.y * self.y
end
local acc = Point.new(0, 0)
local total = 0
for i = 0, 299999 do
    local p = Point.new(i, i + 1)
    acc = acc:add(p)
    total = total + p:len2() % 7
end
print(acc.x, acc.y, total)
