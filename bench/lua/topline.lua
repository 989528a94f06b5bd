local k = 0
while k < 5000000 do k = k + 1 end
print(k)
