local a = [3,1,2];
a.sort();
foreach(i,v in a) print(i+":"+v+"\n");
class Foo { x = 1; constructor(v) { x = v; } function get() { return x * 2; } }
local f = Foo(21);
print(f.get() + "\n");
print(1.5 + "\n");
print((1.0/3) + "\n");
print(typeof f + "\n");
local t = {a=1, b="x"};
print(t.len() + "\n");
function gen() { for (local i=0;i<3;i++) yield i; }
foreach (v in gen()) print(v);
print("\n");
try { local z = null; z.foo(); } catch(e) { print("caught: " + e + "\n"); }
print(format("%5.2f|%d|%s\n", 3.14159, 42, "hi"));
local s = "hello world";
print(s.slice(0,5).toupper() + "\n");
print(0x10 + " " + 'a' + "\n");
local x = 1000000000 * 10; print(x + "\n");
print(1e20 + "\n");
undefined_fn();
