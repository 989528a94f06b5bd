local function random_list(n, seed)
  local out = {}
  local x = seed
  for i = 1, n do
    x = (x * 75 + 74) % 65537
    out[i] = x
  end
  return out
end

local function quicksort(items)
  if #items <= 1 then return items end
  local pivot = items[1]
  local less, same, more = {}, {}, {}
  for k = 1, #items do
    local x = items[k]
    if x < pivot then
      less[#less + 1] = x
    elseif x > pivot then
      more[#more + 1] = x
    else
      same[#same + 1] = x
    end
  end
  local out = quicksort(less)
  for k = 1, #same do out[#out + 1] = same[k] end
  local sorted_more = quicksort(more)
  for k = 1, #sorted_more do out[#out + 1] = sorted_more[k] end
  return out
end

local total = 0
local sorted
for round = 0, 5 do
  sorted = quicksort(random_list(20000, round + 3))
  local ok = 1
  for k = 2, #sorted do
    if sorted[k - 1] > sorted[k] then ok = 0 end
  end
  total = total + sorted[1] + sorted[10000] + sorted[#sorted] + ok
end
print(table.concat({#sorted, total}, ", "))
