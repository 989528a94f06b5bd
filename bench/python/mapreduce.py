from functools import reduce


def pipeline(items, steps):
    for step in steps:
        items = list(map(step, items))
    return items


def is_odd(x):
    return x % 2 == 1


def add(a, b):
    return a + b


def bigger(a, b):
    return a if a > b else b


def main():
    nums = list(range(20000))
    steps = [lambda x: x * 3, lambda x: x + 7, lambda x: x % 2]
    total = 0
    biggest = 0
    for round_no in range(30):
        squares = list(map(lambda x: x * x + round_no, nums))
        odd = list(filter(is_odd, squares))
        total += reduce(add, odd, 0)
        biggest = reduce(bigger, map(lambda x: x + round_no, odd), biggest)
        total += reduce(add, pipeline(nums, steps), 0)
    print(", ".join(map(str, [total, biggest])))


if __name__ == "__main__":
    main()
