// Numeric loops: integer and float arithmetic in nested loops (the float stays exact in 32 bits).
local isum = 0;
local fsum = 0.0;
for (local i = 0; i < 3000; i++) {
    for (local j = 0; j < 1000; j++) {
        isum = isum + (i * j) % 7 - (i ^ j) % 3;
        fsum = fsum + j * 0.25;
        if (fsum > 4096.0) fsum = fsum - 4096.0;
    }
}
print(isum + "\t" + fsum.tointeger() + "\n");
