def main():
    n = 0
    for i in range(0, 2000000):
        a = []
        a.append(a)
        b = a
        n = n + 1
    print(n)


if __name__ == "__main__":
    main()
