def seeded(size, seed):
    grid = []
    x = seed
    for _ in range(size):
        row = []
        for _ in range(size):
            x = (x * 75 + 74) % 65537
            row.append(1 if x % 3 == 0 else 0)
        grid.append(row)
    return grid


def neighbours(grid, r, c, size):
    count = 0
    for dr in (-1, 0, 1):
        row = grid[(r + dr) % size]
        for dc in (-1, 0, 1):
            count += row[(c + dc) % size]
    return count - grid[r][c]


def step(grid, size):
    new = []
    for r in range(size):
        row = []
        for c in range(size):
            n = neighbours(grid, r, c, size)
            row.append(1 if n == 3 or (n == 2 and grid[r][c] == 1) else 0)
        new.append(row)
    return new


def alive(grid):
    return sum(sum(row) for row in grid)


def main():
    size = 48
    grid = seeded(size, 7)
    counts = []
    for g in range(60):
        grid = step(grid, size)
        if g % 10 == 9:
            counts.append(alive(grid))
    print(", ".join(map(str, counts)))
    for r in range(8):
        print("".join("#" if cell else "." for cell in grid[r]))


if __name__ == "__main__":
    main()
