function r(n) { return 1 + r(n + 1); }
try { r(0); } catch (e) { print("caught: " + e + "\n");while(e + "\n"); }
try { array(-1); } catch (e) { print(e + "\n"); }
try { [].pop(); } catch (e) { print(e + "\n"); }
try { [1,2].sort(function(a,b) { throw 5; }); } catch (e) { print(e + "\n"); }
try { print(); } catch (e) { print(e + "\n"); }
try { assert(false); } catch (e) { print(e + "\n"); }
try { local c = class {}; c().x = 1; } catch (e) { print(e + "\n"); }
try { local c = class { x = 1 }; c(); c.y <- 2; } catch (e) { print(e + "\n"); }
print(collectgarbage() + "\n");
local a = {}
local b = {x = a}
a.y <- b;
a = null; b = null;
print(collectgarbage() + "\n");
print(type(1) + type("") + type(null) + "\n");
print(getstackinfos(1).func + "\n");
print(compilestring("return 5 + 5")() + "\n");
print(_version_ + "\n");
