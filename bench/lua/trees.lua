local function make(depth)
  if depth == 0 then return {} end
  return {make(depth - 1), make(depth - 1)}
end

local function check(tree)
  if #tree == 0 then return 1 end
  return 1 + check(tree[1]) + check(tree[2])
end

local max_depth = 14
local long_lived = make(max_depth)
local report = {}
for depth = 4, max_depth, 2 do
  local iterations = 1 << (max_depth - depth + 4)
  local sum = 0
  for i = 1, iterations do
    sum = sum + check(make(depth))
  end
  report[#report + 1] = depth
  report[#report + 1] = iterations
  report[#report + 1] = sum
end
print(table.concat(report, ", "))
print(check(long_lived))
