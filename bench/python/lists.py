def main():
    n = 2000000
    l = []
    for i in range(0, n):
        l.append(i)
    s = 0
    for i in range(0, n):
        s = s + l[i]
    print(s)


if __name__ == "__main__":
    main()
