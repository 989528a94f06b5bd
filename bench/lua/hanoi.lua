local function move(pegs, n, from, to, via)
  if n == 0 then return end
  move(pegs, n - 1, from, via, to)
  local source = pegs[from]
  local disk = source[#source]
  source[#source] = nil
  local target = pegs[to]
  if #target > 0 and target[#target] < disk then print("illegal move") end
  target[#target + 1] = disk
  move(pegs, n - 1, via, to, from)
end

local function count_moves(pegs, n, from, to, via)
  if n == 0 then return 0 end
  local a = count_moves(pegs, n - 1, from, via, to)
  local source, target = pegs[from], pegs[to]
  target[#target + 1] = source[#source]
  source[#source] = nil
  return a + 1 + count_moves(pegs, n - 1, via, to, from)
end

local n = 19
local tower = {}
for d = n, 1, -1 do tower[#tower + 1] = d end
local pegs = {tower, {}, {}}
move(pegs, n, 1, 3, 2)
local counted = count_moves(pegs, n, 3, 1, 2)
print(table.concat({#pegs[1], #pegs[2], #pegs[3], pegs[1][1], pegs[1][#pegs[1]], counted}, ", "))
