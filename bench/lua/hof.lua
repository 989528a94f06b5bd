local function apply(f, x)
  return f(x)
end

local function inc(x)
  return x + 1
end

local keep = {}
for i = 0, 2000000 - 1 do
  keep[#keep + 1] = i
end
local s = 0
for i = 0, 1000000 - 1 do
  s = s + apply(inc, i)
end
print(s + #keep)
