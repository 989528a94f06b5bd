-- Lua 5.4 has no big integers: numbers here are arrays of base-10^7 limbs,
-- least significant first, with just the addition and comparison needed.
local BASE = 10000000

local function add(a, b)
  local out, carry = {}, 0
  local n = math.max(#a, #b)
  for i = 1, n do
    local s = (a[i] or 0) + (b[i] or 0) + carry
    if s >= BASE then
      out[i] = s - BASE
      carry = 1
    else
      out[i] = s
      carry = 0
    end
  end
  if carry > 0 then out[n + 1] = carry end
  return out
end

local function equal(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

local function tostr(a)
  local parts = {tostring(a[#a])}
  for i = #a - 1, 1, -1 do parts[#parts + 1] = string.format("%07d", a[i]) end
  return table.concat(parts)
end

local row = {{1}}
local power = {1}
local bad = 0
for n = 1, 1099 do
  local next_row = {{1}}
  for k = 2, n do
    next_row[k] = add(row[k - 1], row[k])
  end
  next_row[n + 1] = {1}
  row = next_row
  local sum = {0}
  for k = 1, #row do sum = add(sum, row[k]) end
  power = add(power, power)
  if not equal(sum, power) then bad = bad + 1 end
end
print(bad)
print(tostr(row[551]))
