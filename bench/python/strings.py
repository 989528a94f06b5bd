def main():
    s = ""
    for i in range(0, 40000):
        s = s + "ab"
    print(s)


if __name__ == "__main__":
    main()
