function r(n) { return 1 + r(n + 1); }
try { r(0); } catch (e) { print("caught: " + e + "\n"); }
function nr(n) { return [1].apply ? 0 : nr.call(this, n + 1) + 1; }
function nr2(n) { return nr2.call(this, n + 1) + 1; }
try { nr2(0); } catch (e) { print("caught: " + e + "\n"); }
local cmp = function(a, b) { return [3,1,2].sort(cmp); }
try { "abc".slice(10); } catch (e) { print(e + "\n"); }
try { "abc".slice("x"); } catch (e) { print(e + "\n"); }
try { local q = nosuch(); } catch (e) { print(e + "\n"); }
try { local z = 1 / 0; } catch (e) { print(e + "\n"); }
try { local z = {} + 1; } catch (e) { print(e + "\n"); }
try { local z = -{}; } catch (e) { print(e + "\n"); }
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
