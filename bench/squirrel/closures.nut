// Closures with free variables: create many small closures and call them.
function make_adder(n, k) {
    return function(x) : (n, k) { return x * k + n; };
}
local total = 0;
for (local i = 0; i < 200000; i++) {
    local f = make_adder(i, 3);
    total += f(1) + f(2);
}
local add3 = make_adder(3, 1);
for (local i = 0; i < 1000000; i++) {
    total += add3(i) % 5;
}
print(total + "\n");
