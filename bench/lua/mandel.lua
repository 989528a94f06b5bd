local shades = {" ", ".", ":", "-", "=", "+", "*", "#", "%", "@"}

local function escape(cr, ci, limit)
  local zr, zi = 0.0, 0.0
  local n = 0
  while n < limit and zr * zr + zi * zi <= 4.0 do
    local t = zr * zr - zi * zi + cr
    zi = 2.0 * zr * zi + ci
    zr = t
    n = n + 1
  end
  return n
end

local width, height, limit = 78, 36, 2500
local total = 0
for y = 0, height - 1 do
  local ci = -1.2 + 2.4 * y / (height - 1)
  local row = {}
  for x = 0, width - 1 do
    local cr = -2.1 + 2.7 * x / (width - 1)
    local n = escape(cr, ci, limit)
    total = total + n
    if n == limit then
      row[#row + 1] = "@"
    else
      row[#row + 1] = shades[n % 9 + 1]
    end
  end
  print(table.concat(row))
end
print(total)
