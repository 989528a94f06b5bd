import sys


def insert(tree, key):
    if not tree:
        tree.extend([key, [], []])
        return 1
    if key < tree[0]:
        return insert(tree[1], key)
    if key > tree[0]:
        return insert(tree[2], key)
    return 0


def contains(tree, key):
    if not tree:
        return False
    if key == tree[0]:
        return True
    if key < tree[0]:
        return contains(tree[1], key)
    return contains(tree[2], key)


def in_order(tree):
    if not tree:
        return []
    out = in_order(tree[1])
    out.append(tree[0])
    out.extend(in_order(tree[2]))
    return out


def height(tree):
    if not tree:
        return 0
    return 1 + max(height(tree[1]), height(tree[2]))


def main():
    tree = []
    added = 0
    x = 3
    for _ in range(40000):
        x = (x * 75 + 74) % 65537
        added += insert(tree, x)
    hits = sum(1 for key in range(0, 65537, 3) if contains(tree, key))
    keys = in_order(tree)
    print(", ".join(map(str, [added, len(keys), keys[0], keys[-1], height(tree), hits])))


if __name__ == "__main__":
    main()
