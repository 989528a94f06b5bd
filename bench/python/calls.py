def add(a, b):
    return a + b


def main():
    s = 0
    for i in range(0, 3000000):
        s = add(s, i)
    print(s)


if __name__ == "__main__":
    main()
