def map_list(items, f):
    out = []
    for item in items:
        out.append(f(item))
    return out


def sum_list(items):
    s = 0
    for item in items:
        s = s + item
    return s


def add_all(items, n):
    return map_list(items, lambda x: x + n)


def scale_all(items, n):
    return map_list(items, lambda x: x * n)


def main():
    nums = []
    for i in range(0, 10000):
        nums.append(i)
    total = 0
    for r in range(0, 300):
        total = total + sum_list(scale_all(add_all(nums, r), 2))
    print(total)


if __name__ == "__main__":
    main()
