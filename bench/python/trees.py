def make(depth):
    if depth == 0:
        return []
    return [make(depth - 1), make(depth - 1)]


def check(tree):
    if not tree:
        return 1
    return 1 + check(tree[0]) + check(tree[1])


def main():
    max_depth = 14
    long_lived = make(max_depth)
    report = []
    for depth in range(4, max_depth + 1, 2):
        iterations = 2 ** (max_depth - depth + 4)
        total = 0
        for _ in range(iterations):
            total += check(make(depth))
        report.extend([depth, iterations, total])
    print(", ".join(map(str, report)))
    print(check(long_lived))


if __name__ == "__main__":
    main()
