#!/usr/bin/env python3
"""Writes COUNT zip uploads like those of a file area of the DOS years into
the folder OUT: 5 to 300 KB each, 5 to 40 members of text, programs and
data that no longer packs. Three uploads in four are packed as the zip
versions of the nineties did (deflate, stored where it does not pay), one
in four as the first versions did (shrink for the small members, implode
for the others, stored where it does not pay). No Debian tool writes shrink
or implode, so both are written here (by
tools/adapters/archive/testing/zipmethods.py, the zips by zipwriter.py there). The same COUNT and SEED give
the same files.

usage: make-old-area.py OUT [COUNT [SEED]]"""
import os
import random
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "adapters", "archive", "testing"))
from zipmethods import implode, shrink  # noqa: E402
from zipwriter import member, whole_zip  # noqa: E402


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
    members, methods = [], []
    for name, data in entries:
        method, flags, packed = pack(data, first_versions)
        methods.append(method)
        members.append(member(name, data, method, packed, version=20 if method == 8 else 10,
                              flags=flags, time=0x1B2D6000, attributes=0x20))
    return whole_zip(members), methods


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
