-- Lua tables are 1-based; the values appended and summed are the same 0 .. n-1.
local n = 2000000
local l = {}
for i = 0, n - 1 do
  l[#l + 1] = i
end
local s = 0
for i = 0, n - 1 do
  s = s + l[i + 1]
end
print(s)
