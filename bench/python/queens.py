def safe(cols, col):
    row = len(cols)
    for r, c in enumerate(cols):
        if c == col or c - col == row - r or col - c == row - r:
            return False
    return True


def solve(cols, n):
    if len(cols) == n:
        return 1
    count = 0
    for col in range(n):
        if safe(cols, col):
            cols.append(col)
            count += solve(cols, n)
            cols.pop()
    return count


def main():
    counts = [solve([], n) for n in range(4, 11)]
    print(", ".join(map(str, counts)))


if __name__ == "__main__":
    main()
