def move(pegs, n, src, dst, via):
    if n == 0:
        return
    move(pegs, n - 1, src, via, dst)
    disk = pegs[src].pop()
    target = pegs[dst]
    if target and target[-1] < disk:
        print("illegal move")
    target.append(disk)
    move(pegs, n - 1, via, dst, src)


def count_moves(pegs, n, src, dst, via):
    if n == 0:
        return 0
    a = count_moves(pegs, n - 1, src, via, dst)
    pegs[dst].append(pegs[src].pop())
    return a + 1 + count_moves(pegs, n - 1, via, dst, src)


def main():
    n = 19
    pegs = [list(range(n, 0, -1)), [], []]
    move(pegs, n, 0, 2, 1)
    counted = count_moves(pegs, n, 2, 0, 1)
    print(", ".join(map(str, [len(pegs[0]), len(pegs[1]), len(pegs[2]),
                              pegs[0][0], pegs[0][-1], counted])))


if __name__ == "__main__":
    main()
