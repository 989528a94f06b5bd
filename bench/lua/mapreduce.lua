local function map(items, f)
  local out = {}
  for k = 1, #items do out[k] = f(items[k]) end
  return out
end

local function filter(items, keep)
  local out = {}
  for k = 1, #items do
    local x = items[k]
    if keep(x) then out[#out + 1] = x end
  end
  return out
end

local function reduce(items, f, start)
  local acc = start
  for k = 1, #items do acc = f(acc, items[k]) end
  return acc
end

local function pipeline(items, steps)
  local out = items
  for s = 1, #steps do out = map(out, steps[s]) end
  return out
end

local function is_odd(x) return x % 2 == 1 end
local function add(a, b) return a + b end
local function bigger(a, b) if a > b then return a else return b end end

local nums = {}
for i = 0, 19999 do nums[#nums + 1] = i end
local steps = {function(x) return x * 3 end, function(x) return x + 7 end,
               function(x) return x % 2 end}
local total, biggest = 0, 0
for round = 0, 29 do
  local squares = map(nums, function(x) return x * x + round end)
  local odd = filter(squares, is_odd)
  total = total + reduce(odd, add, 0)
  biggest = reduce(map(odd, function(x) return x + round end), bigger, biggest)
  total = total + reduce(pipeline(nums, steps), add, 0)
end
print(table.concat({total, biggest}, ", "))
