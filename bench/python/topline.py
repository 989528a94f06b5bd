def main():
    k = 0
    while k < 5000000:
        k = k + 1
    print(k)


if __name__ == "__main__":
    main()
