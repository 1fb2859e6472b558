#!/usr/bin/env python3
"""Writes COUNT zip uploads like those of a file area of the DOS years into
the folder OUT: 5 to 300 KB each, 5 to 40 members of text, programs and
data that no longer packs. Three uploads in four are packed as the zip
versions of the nineties did (deflate, stored where it does not pay), one
in four as the first versions did (shrink for the small members, implode
for the others, stored where it does not pay). No Debian tool writes shrink
or implode, so both are written here: shrink as LZW with codes of 9 to 13
bits (members of at most 7900 bytes, so the table never fills), implode
with a 4 KiB window, no literal tree and trees of 6-bit codes alone. The
same COUNT and SEED give the same files.

usage: make-old-area.py OUT [COUNT [SEED]]"""
import os
import random
import struct
import sys
import zlib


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


def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


WORDS = ("the a of to and game level disk file DOS utility editor version shareware "
         "registered copy print screen SOUND BLASTER support player joystick keyboard "
         "install directory drive memory EMS XMS VGA EGA CGA mouse menu help press any "
         "key continue options setup config sys autoexec bat run").split()


def text(r, size):
    lines = []
    while sum(len(l) for l in lines) < size:
        lines.append(" ".join(r.choice(WORDS) for _ in range(r.randint(4, 12))) + "\r\n")
    return "".join(lines).encode()[:size]


def program(r, size):
    """Code-like bytes: short runs from a small alphabet, zeros, copies."""
    out = bytearray(b"MZ")
    while len(out) < size:
        pick = r.random()
        if pick < 0.3:
            out += bytes(r.randint(4, 64))
        elif pick < 0.6 and len(out) > 64:
            at = r.randrange(len(out) - 32)
            out += out[at:at + r.randint(8, 32)]
        else:
            out += bytes(r.choice(b"\x8b\x89\x55\xe8\xff\x00\x01\xc3\x50\x58\xb4\xcd\x21")
                         for _ in range(r.randint(4, 40)))
    return bytes(out[:size])


def packed_data(r, size):
    return r.randbytes(size)


def members(r, target):
    count = r.randint(5, 40)
    names, out = set(), []
    for i in range(count):
        kind = r.choices([text, program, packed_data], [5, 3, 2])[0]
        share = max(64, int(target * r.uniform(0.2, 1.8) / count))
        if kind is packed_data:
            share //= 3
        while True:
            stem = "".join(r.choice("ABCDEFGHIJKLMNOPRSTUVWXYZ") for _ in range(r.randint(3, 8)))
            ext = {text: r.choice(["TXT", "DOC", "NFO", "DIZ"]), program: r.choice(["EXE", "COM", "OVL"]),
                   packed_data: r.choice(["DAT", "PCX", "GIF"])}[kind]
            name = ("DOCS/" if kind is text and r.random() < 0.1 else "") + stem + "." + ext
            if name not in names:
                break
        names.add(name)
        out.append((name, kind(r, share)))
    return out


def pack(data, first_versions):
    """(method, flags, packed) as a zip version of that time would choose."""
    if first_versions:
        if len(data) <= 7900:
            candidate = (1, 0, shrink(data))
        else:
            candidate = (6, 0, implode(data))
    else:
        candidate = (8, 0, deflate(data))
    if len(candidate[2]) >= len(data):
        return (0, 0, data)
    return candidate


def zip_of(entries, first_versions):
    body, directory = b"", b""
    methods = []
    for name, data in entries:
        method, flags, packed = pack(data, first_versions)
        methods.append(method)
        n = name.encode()
        common = struct.pack("<HHHIIIIHH", 20 if method == 8 else 10, flags, method, 0x1B2D6000,
                             zlib.crc32(data), len(packed), len(data), len(n), 0)
        directory += b"PK\1\2" + struct.pack("<H", 20) + common + struct.pack(
            "<HHHII", 0, 0, 0, 0x20, len(body)) + n
        body += b"PK\3\4" + common + n + packed
    end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(directory),
                                   len(body), 0)
    return body + directory + end, methods


def main(out, count=800, seed=1993):
    r = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    totals = {}
    for i in range(count):
        target = int(5000 * (300 / 5) ** r.random())  # 5 to 300 KB, log-uniform
        first_versions = r.random() < 0.25
        data, methods = zip_of(members(r, target * 3), first_versions)
        with open(os.path.join(out, "U%04d.ZIP" % i), "wb") as f:
            f.write(data)
        for m in methods:
            totals[m] = totals.get(m, 0) + 1
    names = {0: "stored", 1: "shrunk", 6: "imploded", 8: "deflated"}
    print(", ".join("%d %s" % (totals[m], names[m]) for m in sorted(totals)))


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:]))
