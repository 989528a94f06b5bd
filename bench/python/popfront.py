def main():
    l = []
    for i in range(0, 50000):
        l.append(i)
    s = 0
    while len(l) > 0:
        s = s + l.pop(0)
    print(s)


if __name__ == "__main__":
    main()
