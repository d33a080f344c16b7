while (1) { local s = "ab"; s += s; }
