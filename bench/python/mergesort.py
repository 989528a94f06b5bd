def random_list(n, seed):
    out = []
    x = seed
    for _ in range(n):
        x = (x * 75 + 74) % 65537
        out.append(x)
    return out


def merge(a, b):
    out = []
    i = j = 0
    while i < len(a) and j < len(b):
        if a[i] <= b[j]:
            out.append(a[i])
            i += 1
        else:
            out.append(b[j])
            j += 1
    out.extend(a[i:])
    out.extend(b[j:])
    return out


def merge_sort(items):
    if len(items) <= 1:
        return items
    half = len(items) // 2
    return merge(merge_sort(items[:half]), merge_sort(items[half:]))


def checksum(items):
    return sum((k + 1) * x for k, x in enumerate(items))


def main():
    total = 0
    for round_no in range(4):
        result = merge_sort(random_list(20000, round_no + 1))
        for k in range(1, len(result)):
            if result[k - 1] > result[k]:
                print("not sorted")
        total += checksum(result)
    print(", ".join(map(str, [result[0], result[10000], result[-1], total])))


if __name__ == "__main__":
    main()
