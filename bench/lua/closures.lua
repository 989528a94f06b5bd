local function map(items, f)
  local out = {}
  for k = 1, #items do
    out[#out + 1] = f(items[k])
  end
  return out
end

local function sum(items)
  local s = 0
  for k = 1, #items do
    s = s + items[k]
  end
  return s
end

local function add_all(items, n)
  return map(items, function(x) return x + n end)
end

local function scale_all(items, n)
  return map(items, function(x) return x * n end)
end

local nums = {}
for i = 0, 10000 - 1 do
  nums[#nums + 1] = i
end
local total = 0
for r = 0, 300 - 1 do
  total = total + sum(scale_all(add_all(nums, r), 2))
end
print(total)
