-- Numeric loops: integer and float arithmetic in nested loops (the float stays exact in 32 bits).
local isum = 0
local fsum = 0.0
for i = 0, 2999 do
    for j = 0, 999 do
        isum = isum + (i * j) % 7 - (i ~ j) % 3
        fsum = fsum + j * 0.25
        if fsum > 4096.0 then fsum = fsum - 4096.0 end
    end
end
print(isum, math.floor(fsum))
