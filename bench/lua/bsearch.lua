local function search(items, key)
  local lo, hi = 1, #items
  while lo <= hi do
    local mid = (lo + hi) // 2
    local v = items[mid]
    if v == key then return mid - 1 end
    if v < key then
      lo = mid + 1
    else
      hi = mid - 1
    end
  end
  return -1
end

local items = {}
for i = 0, 99999 do items[i + 1] = 3 * i + 1 end
local found, positions = 0, 0
local x = 1
for q = 1, 150000 do
  x = (x * 75 + 74) % 65537
  local at = search(items, x * 4)
  if at >= 0 then
    found = found + 1
    positions = positions + at
  end
end
print(table.concat({found, positions}, ", "))
