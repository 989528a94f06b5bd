def main():
    s = 0
    for i in range(0, 10000000):
        s = s + i
    print(s)


if __name__ == "__main__":
    main()
