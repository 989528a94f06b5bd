def search(items, key):
    lo, hi = 0, len(items) - 1
    while lo <= hi:
        mid = (lo + hi) // 2
        v = items[mid]
        if v == key:
            return mid
        if v < key:
            lo = mid + 1
        else:
            hi = mid - 1
    return -1


def main():
    items = [3 * i + 1 for i in range(100000)]
    found = positions = 0
    x = 1
    for _ in range(150000):
        x = (x * 75 + 74) % 65537
        at = search(items, x * 4)
        if at >= 0:
            found += 1
            positions += at
    print(", ".join(map(str, [found, positions])))


if __name__ == "__main__":
    main()
