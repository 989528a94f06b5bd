def total(n):
    s = 0
    for i in range(0, n):
        s = s + i
    return s


def main():
    print(total(3000000))


if __name__ == "__main__":
    main()
