#!/usr/bin/env python3
"""Writes the archives that the tool adapter tests unpack into the folder
OUT: for every format pkunzip tests, a good archive and damaged ones made
from it, and zips that are bombs, encrypted, packed with methods of early
versions, or behind a program. Made with python's zipfile, 7zz, arj and
gcab; the lzh and the shrunk zip are put together here byte by byte.

Every good archive holds A.TXT and SUB/B.TXT (gzip, bzip2 and xz hold one
file, A.TXT). usage: make-archives.py OUT"""
import bz2
import gzip
import io
import lzma
import os
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib

A = b"".join(b"line %d of a text that packs well\r\n" % i for i in range(300))
B = b"bee\r\n"


def flip(data, at):
    out = bytearray(data)
    out[at] ^= 0x55
    return bytes(out)


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def zip_of(members, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
    return buf.getvalue()


def raw_zip(members, zip64=False):
    """A zip of (name, method, packed bytes, crc, size, flags) members, as
    given: no tool checks what is claimed. With zip64, the end record
    points to zip64 end records."""
    body, directory = b"", b""
    for name, method, packed, crc, size, flags in members:
        n = name.encode()
        common = struct.pack("<HHHIIIIHH", 20, flags, method, 0x00210000, crc, len(packed),
                             size, len(n), 0)
        directory += b"PK\1\2" + struct.pack("<H", 20) + common + struct.pack(
            "<HHHII", 0, 0, 0, 0, len(body)) + n
        body += b"PK\3\4" + common + n + packed
    if zip64:
        record = b"PK\6\6" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, len(members),
                                          len(members), len(directory), len(body))
        locator = b"PK\6\7" + struct.pack("<IQI", 0, len(body) + len(directory), 1)
        end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                                       0xFFFFFFFF, 0)
        return body + directory + record + locator + end
    end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members),
                                   len(directory), len(body), 0)
    return body + directory + end


def shrink(data):
    """Shrinks `data` (the LZW method of the first PKZIP versions) with
    9-bit codes; short data never needs wider ones."""
    table = {bytes([i]): i for i in range(256)}
    free, codes, w = 257, [], b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        codes.append(table[w])
        table[wc] = free
        free += 1
        w = bytes([c])
    codes.append(table[w])
    assert free < 512, "too long for 9-bit codes"
    bits, nbits, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lzh(members):
    """An lzh archive of stored (-lh0-) members with level 0 headers."""
    out = b""
    for name, data in members:
        n = name.encode()
        body = b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), 0x21210000, 0x20, 0) + \
            bytes([len(n)]) + n + struct.pack("<H", crc16(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return out + b"\0"


def deflated_zeros(mib):
    """A raw deflate stream of `mib` MiB of zeros, made from one packed MiB
    repeated (each ends in a full flush, so it stands alone)."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
    return chunk * mib + c.flush(zlib.Z_FINISH)


def tool(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def main(out):
    src = os.path.join(out, "src")
    os.makedirs(os.path.join(src, "SUB"))
    write(src, "A.TXT", A)
    write(src, "SUB/B.TXT", B)
    members = [("A.TXT", A), ("SUB/B.TXT", B)]

    good = zip_of(members)
    write(out, "good.zip", good)
    write(out, "lzma.zip", zip_of(members, zipfile.ZIP_LZMA))
    write(out, "bzip2.zip", zip_of(members, zipfile.ZIP_BZIP2))
    write(out, "stored.zip", zip_of(members, zipfile.ZIP_STORED))
    write(out, "sfx.exe", b"MZ" + bytes(2046) + good)  # offsets not moved
    write(out, "shrunk.zip", raw_zip([("A.TXT", 1, shrink(A[:400]), zlib.crc32(A[:400]), 400, 0),
                                      ("SUB/B.TXT", 0, B, zlib.crc32(B), len(B), 0)]))
    crc_a, crc_b = zlib.crc32(A), zlib.crc32(B)
    stored_members = [("A.TXT", 0, A, crc_a, len(A), 0), ("SUB/B.TXT", 0, B, crc_b, len(B), 0)]
    write(out, "zip64.zip", raw_zip(stored_members, zip64=True))
    write(out, "zip64-sfx.exe", b"MZ" + bytes(2046) + raw_zip(stored_members, zip64=True))
    write(out, "reduced.zip", raw_zip([("A.TXT", 2, b"\x12" * 64, 0, 400, 0)]))
    write(out, "encrypted.zip", raw_zip([("A.TXT", 0, bytes(12) + B, zlib.crc32(B), len(B), 1)]))
    write(out, "dots.zip", zip_of([("../../A.TXT", A)]))
    # A file and a folder of one name, named like errors of the disk: the
    # unpacking fails, and it is the upload's fault, whatever the tool says.
    write(out, "name-clash.zip", zip_of([("No space left on device", A),
                                         ("No space left on device/Input/output error", B)]))
    # Members of one name: the one unpacked last must not hide the others.
    write(out, "same-name.zip", raw_zip([(n, 0, d, zlib.crc32(d), len(d), 0) for n, d in
                                         [("A.TXT", b"first"), ("A.TXT", b"second"),
                                          ("SUB/A.TXT", b"third")]]))
    write(out, "empty.zip", zip_of([]))
    local = 30 + len("A.TXT")
    directory = good.find(b"PK\1\2")
    end = good.rfind(b"PK\5\6")
    write(out, "zip-cut-in-half.zip", good[: len(good) // 2])
    write(out, "zip-cut-in-directory.zip", good[: directory + 30])
    write(out, "zip-5-bytes-short.zip", good[:-5])
    write(out, "zip-without-end.zip", good[:end])
    write(out, "zip-flipped.zip", flip(good, local + 40))
    stored = zip_of(members, zipfile.ZIP_STORED)
    write(out, "zip-bad-crc.zip", flip(stored, local + 40))
    second = good.find(b"PK\1\2", directory + 4)
    write(out, "zip-directory-garbled.zip", flip(good, second))
    write(out, "zip-local-header-garbled.zip", flip(good, 0))
    # Three members in the directory, two in the end record.
    write(out, "zip-miscounted.zip", good[:-12] + struct.pack("<H", 3) + good[-10:])

    # The bomb: 4 MB that unpack to 4000 MiB, honest about it or claiming
    # 1000 bytes.
    zeros = deflated_zeros(4000)
    write(out, "bomb.zip", raw_zip([("ZEROS.DAT", 8, zeros, 0, 4000 << 20, 0)]))
    write(out, "bomb-lying.zip", raw_zip([("ZEROS.DAT", 8, zeros, 0, 1000, 0)]))

    tool(["7zz", "a", "-bso0", "-bsp0", os.path.join(out, "good.7z"), "A.TXT", "SUB"], src)
    tool(["arj", "a", "-r", os.path.join(out, "good.arj"), "A.TXT", "SUB/B.TXT"], src)
    tool(["gcab", "-c", "-z", os.path.join(out, "good.cab"), "A.TXT", "SUB/B.TXT"], src)
    write(out, "good.lzh", lzh(members))
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    write(out, "good.tar", tar.getvalue())
    same = io.BytesIO()
    with tarfile.open(fileobj=same, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for data in [b"first", b"second", b"third"]:
            info = tarfile.TarInfo("A.TXT")
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    write(out, "same-name.tar", same.getvalue())
    write(out, "good.gz", gzip.compress(A, mtime=0))
    write(out, "good.bz2", bz2.compress(A))
    write(out, "good.xz", lzma.compress(A))
    for kind in ["7z", "arj", "cab", "lzh", "gz", "bz2", "xz"]:
        with open(os.path.join(out, "good." + kind), "rb") as f:
            data = f.read()
        write(out, "%s-flipped.%s" % (kind, kind), flip(data, len(data) // 2))
        write(out, "%s-cut.%s" % (kind, kind), data[: len(data) * 2 // 3])
    # A tar has no checksum of its data: only a cut inside a member shows.
    write(out, "tar-cut.tar", tar.getvalue()[:512 + len(A) // 2])

    write(out, "text.txt", b"just some text\r\n")
    write(out, "program.exe", b"MZ" + bytes(500))
    write(out, "stub.rar", b"Rar!\x1a\x07\x00" + bytes(100))


if __name__ == "__main__":
    main(sys.argv[1])
