local function vocabulary(n, seed)
  local words = {}
  local x = seed
  for w = 1, n do
    x = (x * 75 + 74) % 65537
    local length = 2 + x % 6
    local word = {}
    for k = 1, length do
      x = (x * 75 + 74) % 65537
      word[k] = 97 + x % 8
    end
    words[w] = word
  end
  return words
end

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

local function count_words(words, n, seed)
  local pairs_list = {}
  local x = seed
  for i = 1, n do
    x = (x * 75 + 74) % 65537
    local y = (x * 75 + 74) % 65537
    local word = words[x % (1 + y % #words) + 1]
    x = y
    local found = false
    for p = 1, #pairs_list do
      local pair = pairs_list[p]
      if same(pair[1], word) then
        pair[2] = pair[2] + 1
        found = true
        break
      end
    end
    if not found then pairs_list[#pairs_list + 1] = {word, 1} end
  end
  return pairs_list
end

local pairs_list = count_words(vocabulary(400, 5), 12000, 9)
print(#pairs_list)
for t = 1, 8 do
  local best = 1
  for p = 2, #pairs_list do
    if pairs_list[p][2] > pairs_list[best][2] then best = p end
  end
  local pair = table.remove(pairs_list, best)
  print(string.char(table.unpack(pair[1])) .. " " .. pair[2])
end
