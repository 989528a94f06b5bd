def apply(f, x):
    return f(x)


def inc(x):
    return x + 1


def main():
    keep = []
    for i in range(0, 2000000):
        keep.append(i)
    s = 0
    for i in range(0, 1000000):
        s = s + apply(inc, i)
    print(s + len(keep))


if __name__ == "__main__":
    main()
