def main():
    row = [1]
    bad = 0
    for n in range(1, 1100):
        row = [1] + [row[k - 1] + row[k] for k in range(1, n)] + [1]
        if sum(row) != 2 ** n:
            bad += 1
    print(bad)
    print(row[550])


if __name__ == "__main__":
    main()
