local function make_text(n, seed)
  local codes = {}
  local x = seed
  for i = 1, n do
    x = (x * 75 + 74) % 65537
    local k = x % 32
    codes[i] = k >= 26 and 32 or 97 + k
  end
  return codes
end

local function shift(codes, by)
  local out = {}
  for i = 1, #codes do
    local c = codes[i]
    if c == 32 then
      out[i] = c
    else
      out[i] = 97 + (c - 97 + by + 26) % 26
    end
  end
  return out
end

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

local function to_string(codes, first, last)
  local chars = {}
  for i = first + 1, last do chars[#chars + 1] = string.char(codes[i]) end
  return table.concat(chars)
end

local function vowels(codes)
  local n = 0
  for i = 1, #codes do
    local c = codes[i]
    if c == 97 or c == 101 or c == 105 or c == 111 or c == 117 then n = n + 1 end
  end
  return n
end

local function longest_word(codes)
  local best, run = 0, 0
  for i = 1, #codes do
    if codes[i] == 32 then
      run = 0
    else
      run = run + 1
      if run > best then best = run end
    end
  end
  return best
end

local text = make_text(60000, 11)
local checks = 0
for by = 1, 5 do
  local secret = shift(text, by)
  if same(shift(secret, -by), text) then checks = checks + 1 end
end
print(to_string(text, 0, 60))
print(to_string(shift(text, 13), 0, 60))
print(table.concat({checks, vowels(text), longest_word(text)}, ", "))
