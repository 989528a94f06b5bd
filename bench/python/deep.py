# Left at CPython's default recursion limit on purpose: this is expected to fail.
def count(n):
    return 0 if n == 0 else 1 + count(n - 1)


print(count(100000))
