local function random_matrix(n, seed)
  local rows = {}
  local x = seed
  for i = 1, n do
    local row = {}
    for j = 1, n do
      x = (x * 75 + 74) % 65537
      row[j] = x % 19 - 9
    end
    rows[i] = row
  end
  return rows
end

local function product(a, b)
  local n, m, inner = #a, #b[1], #b
  local out = {}
  for i = 1, n do
    local row_a = a[i]
    local row = {}
    for j = 1, m do
      local s = 0
      for k = 1, inner do
        s = s + row_a[k] * b[k][j]
      end
      row[j] = s
    end
    out[i] = row
  end
  return out
end

local function trace(a)
  local s = 0
  for i = 1, #a do s = s + a[i][i] end
  return s
end

local a = random_matrix(70, 1)
local b = random_matrix(70, 2)
local c = product(a, b)
local d = product(c, a)
local e = product(d, b)
print(table.concat({trace(c), trace(d), trace(e), e[8][12]}, ", "))
