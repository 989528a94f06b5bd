-- Lua tables are 1-based; table.remove(l, 1) shifts the rest down, as POP does.
local l = {}
for i = 0, 50000 - 1 do
  l[#l + 1] = i
end
local s = 0
while #l > 0 do
  s = s + table.remove(l, 1)
end
print(s)
