function inner(a, b) {
    local f = 1.5;
    local s = "str";
    foreach (i, v in [1]) {
        local q = null;
        return a.nofield;
    }
}
function outer() {
    local t = true;
    return inner({}, 2) + 1;
}
outer();
