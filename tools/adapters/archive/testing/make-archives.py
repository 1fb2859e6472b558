#!/usr/bin/env python3
"""Writes the archives that the tool adapter tests unpack into the folder
OUT: for every format pkunzip tests, a good archive and damaged ones made
from it, and zips that are bombs, encrypted, packed with methods of early
versions, or behind a program. Made with python's zipfile, 7zz, arj and
gcab; the lzh and the shrunk and imploded zips are put together here byte
by byte (tools/adapters/archive/testing/zipmethods.py, zipwriter.py).

Every good archive holds A.TXT and SUB/B.TXT (gzip, bzip2 and xz hold one
file, A.TXT). The hostile ones (see hostile()) show unpackers different
members, hide members from the scanner or ask for too much; the antivirus
test string in them is put together here. usage: make-archives.py OUT"""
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zipmethods import implode, shrink  # noqa: E402
from zipwriter import end_of, entry_of, local_of, member, whole_zip, zip64_of, zip_with  # noqa: E402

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
    return whole_zip([member(name, b"", method, packed, crc=crc, size=size, flags=flags)
                      for name, method, packed, crc, size, flags in members], zip64=zip64)


# The antivirus test string (EICAR), put together at run time.
EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
CLEAN = b"nothing to see here\r\n"


def nested(inner, name, depth):
    """`inner` inside `depth` zips, each holding the one before as `name`."""
    data = inner
    for _ in range(depth):
        data = whole_zip([member(name, data)])
    return data


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def pad4(b):
    return b + bytes(-len(b) % 4)


def xz_bomb(blocks, block_mib, dict_byte):
    """An xz stream of `blocks` blocks of `block_mib` MiB of zeros each,
    every block header declaring its sizes (which a multi-threaded
    unpacker takes for the size of a buffer), its LZMA2 dictionary set by
    `dict_byte`. Made from one packed MiB, repeated."""
    raw = lzma.compress(bytes(1 << 20), format=lzma.FORMAT_RAW,
                        filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}])
    assert raw[0] & 0xE0 == 0xE0 and len(raw) == 6 + (raw[3] << 8 | raw[4]) + 1 + 1
    data = raw[:-1] * block_mib + b"\0"
    usize = block_mib << 20
    crc, mib = 0, bytes(1 << 20)
    for _ in range(block_mib):
        crc = zlib.crc32(mib, crc)
    out = b"\xFD7zXZ\0" + b"\0\x01" + struct.pack("<I", zlib.crc32(b"\0\x01"))
    records = []
    for _ in range(blocks):
        fields = bytes([0xC0]) + varint(len(data)) + varint(usize) + b"\x21\x01" + bytes([dict_byte])
        size = (1 + len(fields) + 4 + 3) // 4 * 4
        header = bytes([size // 4 - 1]) + fields
        header += bytes(size - 4 - len(header))
        header += struct.pack("<I", zlib.crc32(header))
        out += header + pad4(data) + struct.pack("<I", crc)
        records.append((len(header) + len(data) + 4, usize))
    index = pad4(b"\0" + varint(len(records)) + b"".join(varint(u) + varint(s) for u, s in records))
    index += struct.pack("<I", zlib.crc32(index))
    back = struct.pack("<I", len(index) // 4 - 1) + b"\0\x01"
    return out + index + struct.pack("<I", zlib.crc32(back)) + back + b"YZ"


def hostile(out):
    """Uploads that show unpackers different members, or members the
    scanner would not see, or that ask a tool for too much. Each named
    for what it does; those that carry the test string end in -v."""
    work = os.path.join(out, "hostile-src")
    os.makedirs(work)
    eicar_zip = whole_zip([member("EICAR.COM", EICAR)])
    clean_zip = whole_zip([member("README.TXT", CLEAN)])
    # A member that a Unix unpacker makes a link, a DOS one a file of the
    # test string.
    write(out, "link-v.zip", whole_zip([member("README.TXT", CLEAN),
                                        member("EICAR.COM", EICAR, made_by=3 << 8 | 30,
                                               attributes=0o120777 << 16)]))
    os.symlink(EICAR.decode(), os.path.join(work, "LINK.COM"))
    tool(["7zz", "a", "-snl", "-bso0", "-bsp0", os.path.join(out, "link-v.7z"), "LINK.COM"], work)
    # Two member sets: a clean zip after an infected one; a directory that
    # the end record names after a clean one; a zip64 end record in a
    # directory entry's comment naming another directory.
    write(out, "appended-v.zip", eicar_zip + clean_zip)
    clean, bad = member("README.TXT", CLEAN), member("EICAR.COM", EICAR)
    body = local_of(clean) + CLEAN
    bad_at = len(body)
    body += local_of(bad) + EICAR
    clean_dir, bad_dir = entry_of(clean, 0), entry_of(bad, bad_at)
    write(out, "second-directory-v.zip", body + clean_dir + bad_dir +
          end_of(1, bad_dir, len(body) + len(clean_dir)))
    bad_body, bad_dir = zip_with([member("EICAR.COM", EICAR)])
    clean_body, _ = zip_with([member("README.TXT", CLEAN)], base=len(bad_body) + len(bad_dir))
    clean_at = len(bad_body) + len(bad_dir)
    record_at = clean_at + len(clean_body) + 46 + len(b"README.TXT")
    records = zip64_of(1, len(bad_dir), len(bad_body), record_at)
    clean_dir = entry_of(member("README.TXT", CLEAN, comment=records), clean_at)
    write(out, "zip64-in-comment-v.zip", bad_body + bad_dir + clean_body + clean_dir +
          end_of(1, clean_dir, clean_at + len(clean_body)))
    # Local headers that say other than the directory.
    # The directory says stored (the bytes of an xz stream), the local
    # header xz (method 95) or AES (99): unpackers that follow it write the
    # test string.
    xz = lzma.compress(EICAR, format=lzma.FORMAT_XZ)
    for what, method in [("method", 95), ("aes", 99)]:
        write(out, "local-%s-v.zip" % what,
              whole_zip([member("EICAR.COM", xz, local_method=method, local_size=len(EICAR),
                                local_crc=zlib.crc32(EICAR))]))
    for what, fields in [("size", dict(local_size=len(EICAR) - 1)), ("crc", dict(local_crc=0)),
                         ("name", dict(local_name=b"OTHER.COM"))]:
        write(out, "local-%s-v.zip" % what, whole_zip([member("EICAR.COM", EICAR, **fields)]))
    # Archives inside archives that the scanner could not open: a zip
    # member packed with PPMd, a 7z packed with BZip2.
    with open(os.path.join(work, "EICAR.COM"), "wb") as f:
        f.write(EICAR)
    tool(["7zz", "a", "-tzip", "-mm=PPMd", "-bso0", "-bsp0", "inner.zip", "EICAR.COM"], work)
    tool(["7zz", "a", "-t7z", "-m0=BZip2", "-bso0", "-bsp0", "inner.7z", "EICAR.COM"], work)
    for inner in ["inner.zip", "inner.7z"]:
        with open(os.path.join(work, inner), "rb") as f:
            data = f.read()
        write(out, "nested-%s-v.zip" % inner.split(".")[1],
              zip_of([("README.TXT", CLEAN), ("DATA/" + inner.upper(), data)]))
    # A good zip of Info-ZIP's from its standard input: zip64 records after
    # a directory whose classic fields are not at their maximum.
    streamed = subprocess.run(["zip", "-q", "-", "-"], input=CLEAN, stdout=subprocess.PIPE,
                              check=True).stdout
    write(out, "streamed.zip", streamed)
    # Archives nested past the depth bound (5): the test string 7 deep, and
    # a clean file 3 deep (within it).
    write(out, "depth-7-v.zip", nested(whole_zip([member("EICAR.COM", EICAR)]), "DEEPER.ZIP", 6))
    write(out, "depth-3.zip", nested(clean_zip, "DEEPER.ZIP", 2))
    # Members of one name, the first the test string.
    write(out, "same-name-v.zip", whole_zip([member("README.COM", EICAR), member("README.COM", CLEAN),
                                            member("README.COM", b"third\r\n"),
                                            member("EMPTY.DAT", b"")]))
    write(out, "same-name-v.lzh", lzh([("README.COM", EICAR), ("README.COM", CLEAN)]))
    os.makedirs(os.path.join(work, "A"))
    os.makedirs(os.path.join(work, "B"))
    for folder, data in [("A", EICAR), ("B", CLEAN)]:
        with open(os.path.join(work, folder, "README.COM"), "wb") as f:
            f.write(data)
    arc = os.path.join(out, "same-name-v.7z")
    tool(["7zz", "a", "-bso0", "-bsp0", arc, "A/README.COM", "B/README.COM"], work)
    tool(["7zz", "rn", "-bso0", "-bsp0", arc, "B/README.COM", "A/README.COM"], work)
    # A 7z that is a zip too: a zip after it, its offsets not moved.
    with open(os.path.join(out, "good.7z"), "rb") as f:
        write(out, "7z-and-zip-v.zip", f.read() + eicar_zip)
    # Three blocks of 1 GiB of zeros, each declaring its size, with a
    # dictionary of 1 GiB.
    write(out, "memory-bomb.xz", xz_bomb(3, 1024, 36))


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
    write(out, "shrunk.zip", raw_zip([("A.TXT", 1, shrink(A[:7900]), zlib.crc32(A[:7900]), 7900, 0),
                                      ("SUB/B.TXT", 0, B, zlib.crc32(B), len(B), 0)]))
    imploded = implode(A)
    write(out, "imploded.zip", raw_zip([("A.TXT", 6, imploded, zlib.crc32(A), len(A), 0),
                                        ("SUB/B.TXT", 0, B, zlib.crc32(B), len(B), 0)]))
    # Damaged where this program's unpacking gives up: unzip judges.
    write(out, "imploded-flipped.zip", raw_zip([("A.TXT", 6, flip(imploded, len(imploded) // 2),
                                                 zlib.crc32(A), len(A), 0)]))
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
    hostile(out)


if __name__ == "__main__":
    main(sys.argv[1])
