local n = 0
for i = 0, 2000000 - 1 do
  local a = {}
  a[#a + 1] = a
  local b = a
  n = n + 1
end
print(n)
