SHADES = " .:-=+*#%@"


def escape(cr, ci, limit):
    zr = zi = 0.0
    n = 0
    while n < limit and zr * zr + zi * zi <= 4.0:
        t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        n += 1
    return n


def main():
    width, height, limit = 78, 36, 2500
    total = 0
    for y in range(height):
        ci = -1.2 + 2.4 * y / (height - 1)
        row = []
        for x in range(width):
            cr = -2.1 + 2.7 * x / (width - 1)
            n = escape(cr, ci, limit)
            total += n
            row.append("@" if n == limit else SHADES[n % 9])
        print("".join(row))
    print(total)


if __name__ == "__main__":
    main()
