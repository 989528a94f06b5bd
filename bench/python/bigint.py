import sys


def fact(n):
    r = 1
    for i in range(2, n + 1):
        r = r * i
    return r


def main():
    # 3000! has 9131 digits; CPython 3.11 refuses to print integers over
    # 4300 digits by default.
    sys.set_int_max_str_digits(0)
    print(fact(3000))


if __name__ == "__main__":
    main()
