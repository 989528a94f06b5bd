local function count(n)
  if n == 0 then return 0 else return 1 + count(n - 1) end
end

print(count(100000))
