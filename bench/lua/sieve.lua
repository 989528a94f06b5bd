local function sieve(n)
  local flags = {}
  for i = 0, n - 1 do flags[i] = i >= 2 end
  local p = 2
  while p * p < n do
    if flags[p] then
      for m = p * p, n - 1, p do flags[m] = false end
    end
    p = p + 1
  end
  local primes = {}
  for i = 0, n - 1 do
    if flags[i] then primes[#primes + 1] = i end
  end
  return primes
end

local primes = sieve(800000)
local s = 0
for k = 1, #primes do s = s + primes[k] end
print(table.concat({#primes, primes[#primes], s}, ", "))
