// String building: concatenating numbers and pieces, then growing and resetting a buffer.
local total = 0;
for (local i = 0; i < 300000; i++) {
    local s = "item" + i + ":" + (i * 2);
    total += s.len();
}
local acc = "";
local resets = 0;
for (local i = 0; i < 300000; i++) {
    acc += "ab";
    if (acc.len() > 200) {
        acc = "";
        resets++;
    }
}
print(total + "\t" + resets + "\n");
