local function safe(cols, col)
  local row = #cols
  for r = 1, row do
    local c = cols[r]
    if c == col or c - col == row - (r - 1) or col - c == row - (r - 1) then
      return false
    end
  end
  return true
end

local function solve(cols, n)
  if #cols == n then return 1 end
  local count = 0
  for col = 0, n - 1 do
    if safe(cols, col) then
      cols[#cols + 1] = col
      count = count + solve(cols, n)
      cols[#cols] = nil
    end
  end
  return count
end

local counts = {}
for n = 4, 10 do counts[#counts + 1] = solve({}, n) end
print(table.concat(counts, ", "))
