-- Lua 5.4 has no arbitrary-precision integers, so this carries a minimal
-- bignum: little-endian limbs in base 10^7. A limb times a factor up to 3000
-- plus carry stays far below 2^63.
local BASE = 10000000

local function mul_small(a, m)
  local carry = 0
  for k = 1, #a do
    local v = a[k] * m + carry
    a[k] = v % BASE
    carry = v // BASE
  end
  while carry > 0 do
    a[#a + 1] = carry % BASE
    carry = carry // BASE
  end
end

local function tostr(a)
  local parts = { tostring(a[#a]) }
  for k = #a - 1, 1, -1 do
    parts[#parts + 1] = string.format("%07d", a[k])
  end
  return table.concat(parts)
end

local function fact(n)
  local r = { 1 }
  for i = 2, n do
    mul_small(r, i)
  end
  return r
end

print(tostr(fact(3000)))
