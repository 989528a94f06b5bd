def chain(n):
    steps = 0
    while n != 1:
        if n % 2 == 0:
            n //= 2
        else:
            n = 3 * n + 1
        steps += 1
    return steps


def main():
    best, best_start, total = 0, 1, 0
    for start in range(1, 50000):
        steps = chain(start)
        total += steps
        if steps > best:
            best, best_start = steps, start
    print(", ".join(map(str, [best_start, best, total])))


if __name__ == "__main__":
    main()
