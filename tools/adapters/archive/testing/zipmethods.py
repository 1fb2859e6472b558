"""The packing methods of the first zip versions, which no Debian tool
writes: shrink, as LZW with codes of 9 to 13 bits (for data of at most
7900 bytes, so that the table never fills), and implode, with a 4 KiB
window, no literal tree and trees of 6-bit codes alone. For the tests'
archives and the benchmarks' old file area."""


class Bits:
    """Bits written from the lowest of each byte up, as zip's methods read them."""

    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, n):
        self.acc |= value << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, value, n):
        """A code of the trees of implode: its highest bit first."""
        for i in range(n - 1, -1, -1):
            self.put((value >> i) & 1, 1)

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def shrink(data):
    assert len(data) <= 7900
    table = {bytes([i]): i for i in range(256)}
    free, width, bits = 257, 9, Bits()

    def emit(code):
        nonlocal width
        while code >= 1 << width:
            bits.put(256, width)  # the next code is one bit wider
            bits.put(1, width)
            width += 1
        bits.put(code, width)

    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = free
        free += 1
        w = bytes([c])
    if w:
        emit(table[w])
    return bits.done()


def implode(data):
    """Implode with two trees (lengths, distances) of 64 codes of 6 bits
    each, matches found greedily in a 4 KiB window."""
    tree = bytes([3, 0xF5, 0xF5, 0xF5, 0xF5])  # 4 bytes: 4 x 16 codes of 6 bits
    bits = Bits()

    def symbol(v):
        bits.code(63 - v, 6)

    heads = {}
    i, n = 0, len(data)
    while i < n:
        best, distance = 0, 0
        if i + 3 <= n:
            key = data[i:i + 3]
            chain = heads.setdefault(key, [])
            for j in reversed(chain[-8:]):
                if i - j > 4096:
                    break
                length = 3
                while length < 320 and i + length < n and data[j + length] == data[i + length]:
                    length += 1
                if length > best:
                    best, distance = length, i - j
            chain.append(i)
        if best >= 3:
            d = distance - 1
            bits.put(0, 1)
            bits.put(d & 63, 6)
            symbol(d >> 6)
            if best - 2 < 63:
                symbol(best - 2)
            else:
                symbol(63)
                bits.put(best - 65, 8)
            for k in range(i + 1, min(i + best, n - 2)):
                heads.setdefault(data[k:k + 3], []).append(k)
            i += best
        else:
            bits.put(1, 1)
            bits.put(data[i], 8)
            i += 1
    return tree + tree + bits.done()
