def count(n):
    return 0 if n == 0 else 1 + count(n - 1)


def main():
    # Left at CPython's default recursion limit on purpose: this is expected
    # to fail.
    print(count(100000))


if __name__ == "__main__":
    main()
