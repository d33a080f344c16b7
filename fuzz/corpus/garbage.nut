class A extends { </ x = 1 static } ; enum E { a = -1.5 "x" }
