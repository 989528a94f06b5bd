local function random_list(n, seed)
  local out = {}
  local x = seed
  for i = 1, n do
    x = (x * 75 + 74) % 65537
    out[i] = x
  end
  return out
end

local function merge(a, b)
  local out = {}
  local i, j = 1, 1
  local na, nb = #a, #b
  while i <= na and j <= nb do
    if a[i] <= b[j] then
      out[#out + 1] = a[i]
      i = i + 1
    else
      out[#out + 1] = b[j]
      j = j + 1
    end
  end
  for k = i, na do out[#out + 1] = a[k] end
  for k = j, nb do out[#out + 1] = b[k] end
  return out
end

local function merge_sort(items)
  local n = #items
  if n <= 1 then return items end
  local half = n // 2
  local left, right = {}, {}
  for k = 1, n do
    if k <= half then
      left[#left + 1] = items[k]
    else
      right[#right + 1] = items[k]
    end
  end
  return merge(merge_sort(left), merge_sort(right))
end

local function checksum(items)
  local s = 0
  for k = 1, #items do
    s = s + k * items[k]
  end
  return s
end

local total = 0
local sorted
for round = 0, 3 do
  sorted = merge_sort(random_list(20000, round + 1))
  for k = 2, #sorted do
    if sorted[k - 1] > sorted[k] then print("not sorted") end
  end
  total = total + checksum(sorted)
end
print(table.concat({sorted[1], sorted[10001], sorted[#sorted], total}, ", "))
