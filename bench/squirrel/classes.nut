// Classes: instantiate objects with a constructor and call their methods.
class Point {
    x = 0;
    y = 0;
    constructor(px, py) {
        x = px;
        y = py;
    }
    function add(other) {
        return Point(x + other.x, y + other.y);
    }
    function len2() {
        return x * x + y * y;
    }
}
local acc = Point(0, 0);
local total = 0;
for (local i = 0; i < 300000; i++) {
    local p = Point(i, i + 1);
    acc = acc.add(p);
    total += p.len2() % 7;
}
print(acc.x + "\t" + acc.y + "\t" + total + "\n");
