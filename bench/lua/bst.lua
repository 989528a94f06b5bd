local function insert(tree, key)
  if #tree == 0 then
    tree[1], tree[2], tree[3] = key, {}, {}
    return 1
  end
  if key < tree[1] then return insert(tree[2], key) end
  if key > tree[1] then return insert(tree[3], key) end
  return 0
end

local function contains(tree, key)
  if #tree == 0 then return false end
  if key == tree[1] then return true end
  if key < tree[1] then return contains(tree[2], key) end
  return contains(tree[3], key)
end

local function in_order(tree)
  if #tree == 0 then return {} end
  local out = in_order(tree[2])
  out[#out + 1] = tree[1]
  local right = in_order(tree[3])
  for k = 1, #right do out[#out + 1] = right[k] end
  return out
end

local function height(tree)
  if #tree == 0 then return 0 end
  local l, r = height(tree[2]), height(tree[3])
  if l > r then return l + 1 end
  return r + 1
end

local tree = {}
local added = 0
local x = 3
for i = 1, 40000 do
  x = (x * 75 + 74) % 65537
  added = added + insert(tree, x)
end
local hits = 0
for key = 0, 65536, 3 do
  if contains(tree, key) then hits = hits + 1 end
end
local keys = in_order(tree)
print(table.concat({added, #keys, keys[1], keys[#keys], height(tree), hits}, ", "))
