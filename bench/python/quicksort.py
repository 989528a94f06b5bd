def random_list(n, seed):
    out = []
    x = seed
    for _ in range(n):
        x = (x * 75 + 74) % 65537
        out.append(x)
    return out


def quicksort(items):
    if len(items) <= 1:
        return items
    pivot = items[0]
    less, same, more = [], [], []
    for x in items:
        if x < pivot:
            less.append(x)
        elif x > pivot:
            more.append(x)
        else:
            same.append(x)
    return quicksort(less) + same + quicksort(more)


def main():
    total = 0
    for round_no in range(6):
        result = quicksort(random_list(20000, round_no + 3))
        ok = 1
        for k in range(1, len(result)):
            if result[k - 1] > result[k]:
                ok = 0
        total += result[0] + result[9999] + result[-1] + ok
    print(", ".join(map(str, [len(result), total])))


if __name__ == "__main__":
    main()
