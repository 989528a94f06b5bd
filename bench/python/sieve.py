def sieve(n):
    flags = [False, False] + [True] * (n - 2)
    p = 2
    while p * p < n:
        if flags[p]:
            for m in range(p * p, n, p):
                flags[m] = False
        p += 1
    return [i for i in range(n) if flags[i]]


def main():
    primes = sieve(800000)
    print(", ".join(map(str, [len(primes), primes[-1], sum(primes)])))


if __name__ == "__main__":
    main()
