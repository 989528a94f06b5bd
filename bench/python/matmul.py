def random_matrix(n, seed):
    rows = []
    x = seed
    for _ in range(n):
        row = []
        for _ in range(n):
            x = (x * 75 + 74) % 65537
            row.append(x % 19 - 9)
        rows.append(row)
    return rows


def product(a, b):
    inner = len(b)
    out = []
    for row_a in a:
        row = []
        for j in range(len(b[0])):
            s = 0
            for k in range(inner):
                s += row_a[k] * b[k][j]
            row.append(s)
        out.append(row)
    return out


def trace(a):
    return sum(a[i][i] for i in range(len(a)))


def main():
    a = random_matrix(70, 1)
    b = random_matrix(70, 2)
    c = product(a, b)
    d = product(c, a)
    e = product(d, b)
    print(", ".join(map(str, [trace(c), trace(d), trace(e), e[7][11]])))


if __name__ == "__main__":
    main()
