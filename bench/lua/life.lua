local function seeded(size, seed)
  local grid = {}
  local x = seed
  for r = 0, size - 1 do
    local row = {}
    for c = 0, size - 1 do
      x = (x * 75 + 74) % 65537
      row[c] = (x % 3 == 0) and 1 or 0
    end
    grid[r] = row
  end
  return grid
end

local function neighbours(grid, r, c, size)
  local count = 0
  for dr = -1, 1 do
    local row = grid[(r + dr) % size]
    for dc = -1, 1 do
      count = count + row[(c + dc) % size]
    end
  end
  return count - grid[r][c]
end

local function step(grid, size)
  local new = {}
  for r = 0, size - 1 do
    local row = {}
    for c = 0, size - 1 do
      local n = neighbours(grid, r, c, size)
      row[c] = (n == 3 or (n == 2 and grid[r][c] == 1)) and 1 or 0
    end
    new[r] = row
  end
  return new
end

local function alive(grid, size)
  local count = 0
  for r = 0, size - 1 do
    for c = 0, size - 1 do count = count + grid[r][c] end
  end
  return count
end

local size = 48
local grid = seeded(size, 7)
local counts = {}
for g = 0, 59 do
  grid = step(grid, size)
  if g % 10 == 9 then counts[#counts + 1] = alive(grid, size) end
end
print(table.concat(counts, ", "))
for r = 0, 7 do
  local line = {}
  for c = 0, size - 1 do
    line[#line + 1] = grid[r][c] == 1 and "#" or "."
  end
  print(table.concat(line))
end
