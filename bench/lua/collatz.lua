local function chain(n)
  local steps = 0
  while n ~= 1 do
    if n % 2 == 0 then
      n = n // 2
    else
      n = 3 * n + 1
    end
    steps = steps + 1
  end
  return steps
end

local best, best_start, total = 0, 1, 0
for start = 1, 49999 do
  local steps = chain(start)
  total = total + steps
  if steps > best then
    best, best_start = steps, start
  end
end
print(table.concat({best_start, best, total}, ", "))
