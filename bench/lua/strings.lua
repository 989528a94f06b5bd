local s = ""
for i = 0, 40000 - 1 do
  s = s .. "ab"
end
print(s)
