def vocabulary(n, seed):
    words = []
    x = seed
    for _ in range(n):
        x = (x * 75 + 74) % 65537
        length = 2 + x % 6
        word = []
        for _ in range(length):
            x = (x * 75 + 74) % 65537
            word.append(97 + x % 8)
        words.append(word)
    return words


def count_words(words, n, seed):
    pairs = []
    x = seed
    for _ in range(n):
        x = (x * 75 + 74) % 65537
        y = (x * 75 + 74) % 65537
        word = words[x % (1 + y % len(words))]
        x = y
        for pair in pairs:
            if pair[0] == word:
                pair[1] += 1
                break
        else:
            pairs.append([word, 1])
    return pairs


def main():
    pairs = count_words(vocabulary(400, 5), 12000, 9)
    print(len(pairs))
    for _ in range(8):
        best = 0
        for p in range(1, len(pairs)):
            if pairs[p][1] > pairs[best][1]:
                best = p
        word, count = pairs.pop(best)
        print("".join(map(chr, word)) + " " + str(count))


if __name__ == "__main__":
    main()
