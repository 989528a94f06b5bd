def make_text(n, seed):
    codes = []
    x = seed
    for _ in range(n):
        x = (x * 75 + 74) % 65537
        k = x % 32
        codes.append(32 if k >= 26 else 97 + k)
    return codes


def shift(codes, by):
    return [c if c == 32 else 97 + (c - 97 + by + 26) % 26 for c in codes]


def to_string(codes, first, last):
    return "".join(chr(c) for c in codes[first:last])


def vowels(codes):
    return sum(1 for c in codes if c in (97, 101, 105, 111, 117))


def longest_word(codes):
    best = run = 0
    for c in codes:
        if c == 32:
            run = 0
        else:
            run += 1
            best = max(best, run)
    return best


def main():
    text = make_text(60000, 11)
    checks = 0
    for by in range(1, 6):
        secret = shift(text, by)
        if shift(secret, -by) == text:
            checks += 1
    print(to_string(text, 0, 60))
    print(to_string(shift(text, 13), 0, 60))
    print(", ".join(map(str, [checks, vowels(text), longest_word(text)])))


if __name__ == "__main__":
    main()
