#!/usr/bin/env python3
"""Writes into the folder OUT the samples of the formats that the old
tools open (ARC, ZOO, ACE 1, compress, lzma alone, zstd, the LHA and ARJ
self-extractors), the files that only their signature tells (ACE 2, UC2,
HA, SQZ), and crafted uploads whose bytes one extractor writes and another
never sees. Made with `arc`, `compress`, `xz`, `zstd` and `arj`; ZOO, ACE,
the lzh behind its program and every crafted file are put together here
byte by byte.

Every good sample holds A.TXT and B.TXT (compress, lzma and zstd hold one
file, A.TXT); NAME-flipped.EXT has one byte changed in its packed data,
NAME-cut.EXT its last third cut off. The shrunk member is packed by
zipmethods.py, the zips put together by zipwriter.py. The crafted ones (see crafted()) end
in -v when some tool writes the antivirus test string from them. With
the folder of the real area (../shared/real-area) as AREA, the rar samples
too, taken from its uploads (see real_rars()).
usage: make-old-formats.py OUT [AREA]"""
import io
import os
import struct
import subprocess
import sys
import tarfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zipmethods import shrink  # noqa: E402
from zipwriter import end_of, entry_of, local_of, member, whole_zip  # noqa: E402


A = b"".join(b"line %d of a text that packs well\r\n" % i for i in range(300))
B = b"bee\r\n"
# The antivirus test string (EICAR), put together at run time.
EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
CLEAN = b"nothing to see here\r\n"
# A DOS date and time: 1995-06-15 12:00:00.
DOS_TIME, DOS_DATE = 12 << 11, (1995 - 1980) << 9 | 6 << 5 | 15


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def flip(data, at):
    out = bytearray(data)
    out[at] ^= 0x55
    return bytes(out)


def crc16(data, crc=0):
    """The CRC-16 (polynomial A001h) of lzh, ZOO and ARC members."""
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def tool(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, **kw)


# A program a self-extractor's stub stands for: an MZ header whose sizes
# cover its 512 bytes, and code that only ends (int 21h, ah=4Ch).
def stub(extra=b""):
    body = bytearray(512)
    pages, last = 1, 0
    struct.pack_into("<2sHHHHHHHHHHHHH", body, 0, b"MZ", last, pages, 0, 2, 0, 0xFFFF, 0, 0xB8,
                     0, 0, 0, 0x3E, 0)
    body[32:36] = b"\xB8\x00\x4C\xCD"
    body[36] = 0x21
    return bytes(body) + extra


# --- ZOO: stored members, directory entries of type 1.
ZOO_TAG = 0xFDC4A7DC
ZOO_ENTRY = 51  # a type-1 directory entry


def zoo(members, mangle=None):
    """A ZOO archive of stored members (name, data). `mangle` may change
    each entry's fields (a dict) before it is written."""
    header = b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0")
    header += struct.pack("<IiiBB", ZOO_TAG, 34, -34, 1, 0)
    out = bytearray(header)
    entry_size = 51
    pos = len(out)
    for name, data in members:
        fields = dict(method=0, crc=crc16(data), size=len(data), now=len(data), name=name)
        if mangle:
            mangle(fields)
        data_at = pos + entry_size
        nxt = data_at + len(data)
        out += struct.pack("<IBBIIHHHIIBBBBIH13s", ZOO_TAG, 1, fields["method"], nxt, data_at,
                           DOS_DATE, DOS_TIME, fields["crc"], fields["size"], fields["now"], 1, 0,
                           0, 0, 0, 0, fields["name"].encode().ljust(13, b"\0")[:13])
        out += data
        pos = nxt
    # The chain ends in an entry that points nowhere.
    out += struct.pack("<IBBIIHHHIIBBBBIH13s", ZOO_TAG, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                       0, 0, b"")
    return bytes(out)


def zoo2(members):
    """A ZOO archive of stored members (short name, long name, folder,
    data) in type-2 entries, whose variable part holds the long name and
    the folder."""
    out = bytearray(b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0") + struct.pack("<IiiBB", ZOO_TAG, 34, -34, 2, 0))
    for short, long_name, folder, data in members:
        var = bytes([len(long_name), len(folder)]) + long_name.encode() + folder.encode()
        var += struct.pack("<H", 0) + b"\0\0\0" + struct.pack("<HH", 0, 0)  # system, attributes, versions
        data_at = len(out) + ZOO_ENTRY + 5 + len(var)
        out += struct.pack("<IBBIIHHHIIBBBBIH13s", ZOO_TAG, 2, 0, data_at + len(data), data_at, DOS_DATE,
                           DOS_TIME, crc16(data), len(data), len(data), 2, 0, 0, 0, 0, 0,
                           short.encode().ljust(13, b"\0"))
        out += struct.pack("<HBH", len(var), 0, 0) + var + data
    out += struct.pack("<IBBIIHHHIIBBBBIH13s", ZOO_TAG, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, b"")
    return bytes(out + struct.pack("<HBH", 0, 0, 0))


# --- ACE: the main header, and stored members. A header's CRC is the low
# half of a CRC-32 that is never inverted at its end (unace refuses a main
# header whose CRC is a plain CRC-32: "Invalid archive file"). unace skips
# a member header with flag 0001h without a word and lists one with flags
# 0, but tests every stored member made here "CRC-check error" (exit 9),
# whichever CRC it carries: these are no good ACE 1 archives, only ACE 1 by
# their headers.
def ace_crc(data):
    return zlib.crc32(data) ^ 0xFFFFFFFF


def ace_block(body):
    return struct.pack("<HH", ace_crc(body) & 0xFFFF, len(body)) + body


def ace(members, version=10):
    main = struct.pack("<BH", 0, 0) + b"**ACE**" + struct.pack("<BBBBIHHI", version, version, 0, 0,
                                                            0x1EC76000, 0, 0, 0)
    main += b"\0"  # no authenticity text
    out = ace_block(main)
    for name, data in members:
        n = name.encode()
        body = struct.pack("<BHIIIIIBBHHH", 1, 0, len(data), len(data),
                           DOS_DATE << 16 | DOS_TIME, 0x20, ace_crc(data), 0, 0, 0, 0, len(n)) + n
        out += ace_block(body) + data
    return out


# --- An lzh of stored members with level 0 headers (as make-archives.py).
def lzh0(members, method=b"-lh0-"):
    out = b""
    for name, data, *size in members:
        n = name.encode()
        original = size[0] if size else len(data)
        body = method + struct.pack("<IIIBB", len(data), original, DOS_DATE << 16 | DOS_TIME,
                                    0x20, 0) + bytes([len(n)]) + n + struct.pack("<H", crc16(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return out + b"\0"


def lzh2_member(name, data, header_extra=b""):
    """One level-2 lzh header of a stored member, and the header's length:
    the fixed part, a file-name extension, the header CRC extension, then
    `header_extra` bytes that the header's size covers and no extension
    names."""
    n = name.encode()
    exts = struct.pack("<HB", 3 + len(n), 1) + n
    exts += struct.pack("<HBH", 5, 0, 0)  # header CRC, filled in below
    exts += struct.pack("<H", 0)  # end of the extensions
    fixed_len = 2 + 5 + 4 + 4 + 4 + 1 + 1 + 2 + 1
    total = fixed_len + len(exts) + len(header_extra)
    fixed = struct.pack("<H5sIIIBBHB", total, b"-lh0-", len(data), len(data), 0x30000000, 0x20, 2,
                        crc16(data), ord("M"))
    header = bytearray(fixed + exts + header_extra)
    crc_at = fixed_len + 3 + len(n) + 3
    struct.pack_into("<H", header, crc_at, crc16(header))
    return bytes(header)


def tar_of(members, form=tarfile.USTAR_FORMAT, pax=None):
    """A tar of (name, data) members; `pax` the extended header of each."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT if pax else form) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            if pax:
                info.pax_headers = pax
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def tar_checksum(header):
    header = bytearray(header)
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def dos_member(name, data, **fields):
    """A zip member as a DOS zipper of 1995 writes it: dated, the archive bit set."""
    return member(name, data, time=DOS_DATE << 16 | DOS_TIME, attributes=0x20, **fields)


def store_zip(members):
    return whole_zip([dos_member(name, data) for name, data in members])


def fix_crc16(prefix, want):
    """Two bytes that, put after `prefix`, give the CRC-16 `want`."""
    base = crc16(prefix)
    for x in range(65536):
        if crc16(bytes([x & 0xFF, x >> 8]), base) == want:
            return bytes([x & 0xFF, x >> 8])
    raise ValueError("no CRC fix")


def crafted(out, src):
    """Files that hide bytes from some extractors: each comment says what
    it hides and who writes the hidden bytes."""
    clean_zip = store_zip([("README.TXT", CLEAN)])

    # An arj that is a tar too: the arj's main header is 508 bytes long, so
    # the first 512 bytes are its header and a tar header at once (the arj
    # names its archive and comment in the tar's name and mode fields), and
    # the tar's one member covers the arj's member and its end. arj and 7zz
    # see README.TXT; bsdtar, unar and `7zz -tTar` write the tar's member,
    # EICAR inside it.
    arj_path = os.path.join(src, "plain.arj")
    if os.path.exists(arj_path):
        os.remove(arj_path)
    with open(os.path.join(src, "README.TXT"), "wb") as f:
        f.write(CLEAN)
    tool(["arj", "a", "-e", arj_path, "README.TXT"], src)
    with open(arj_path, "rb") as f:
        plain = f.read()
    main_size = plain[2] | plain[3] << 8
    rest = plain[4 + main_size + 4 + 2:]  # its members and its end, after the main header
    first = plain[4]
    fixed = bytearray(plain[4:4 + first])
    header = bytearray(512)
    header[0:2] = b"\x60\xEA"
    struct.pack_into("<H", header, 2, 508)
    header[4:4 + first] = fixed
    name_at = 4 + first
    header[name_at:name_at + 6] = b"X.ARJ\0"
    header[name_at + 6:100] = b" " * (100 - name_at - 6)  # the comment, ended by the mode's NUL
    hidden = EICAR
    tar_data_len = 4 + 2 + len(rest) + len(hidden)
    header[100:108] = b"0000644\0"
    header[108:116] = b"0000000\0"
    header[116:124] = b"0000000\0"
    header[124:136] = b"%011o\0" % tar_data_len
    header[136:148] = b"%011o\0" % 0o5000000000
    header[156] = ord("0")
    header[257:263] = b"ustar\0"
    header[263:265] = b"00"
    header = bytearray(tar_checksum(header))
    arj_crc = zlib.crc32(bytes(header[4:512]))
    body = bytes(header) + struct.pack("<IH", arj_crc, 0) + rest + hidden
    body += bytes(-len(body) % 512) + bytes(1024)
    write(out, "arj-and-tar-v.arj", body)

    # A 7z in a self-extractor's program part, a zip after it: unzip and
    # the zip reader see README.TXT; 7zz opens the 7z first and writes
    # EICAR.COM.
    with open(os.path.join(src, "EICAR.COM"), "wb") as f:
        f.write(EICAR)
    seven = os.path.join(src, "inner.7z")
    if os.path.exists(seven):
        os.remove(seven)
    tool(["7zz", "a", "-bso0", "-bsp0", seven, "EICAR.COM"], src)
    with open(seven, "rb") as f:
        write(out, "7z-in-stub-v.exe", stub(f.read()) + clean_zip)
    # The same with the 7z packed with BZip2, which the scanner does not
    # open inside a 7z.
    os.remove(seven)
    tool(["7zz", "a", "-m0=BZip2", "-bso0", "-bsp0", seven, "EICAR.COM"], src)
    with open(seven, "rb") as f:
        write(out, "7z-bzip2-in-stub-v.exe", stub(f.read()) + clean_zip)

    # An lzh in a self-extractor's program part, a zip after it: unzip,
    # bsdtar and the zip reader see README.TXT; lhasa and 7zz (which opens
    # the lzh first) write EICAR.COM.
    write(out, "lzh-in-stub-v.exe", stub(lzh0([("EICAR.COM", EICAR)])) + clean_zip)

    # An lzh stored member whose header says it is shorter than its data:
    # readers that stop at the original size see "nothing"; those that
    # copy the packed bytes write all of them, EICAR included.
    data = b"nothing\r\n" + EICAR
    write(out, "lzh-stored-longer-v.lzh", lzh0([("README.COM", data, 9)]))

    # A pax sparse map that puts the stored bytes in another order: bsdtar
    # follows the map and writes EICAR.COM; 7zz, which ignores the map,
    # writes the bytes as stored (the string's two halves swapped).
    half = len(EICAR) // 2
    stored = EICAR[half:] + EICAR[:half]
    write(out, "pax-sparse-v.tar", tar_of([("EICAR.COM", stored)], pax={
        "GNU.sparse.major": "0", "GNU.sparse.minor": "1",
        "GNU.sparse.map": "%d,%d,0,%d" % (half, len(EICAR) - half, half),
        "GNU.sparse.size": str(len(EICAR)), "GNU.sparse.name": "EICAR.COM"}))

    # A tar in an unknown extra field (id 5A5Ah) of a zip's first local
    # header: the first 512 bytes are the local header and a tar header at
    # once. unzip, 7zz and the zip reader see README.TXT; bsdtar takes it
    # for a tar and writes EICAR.COM (named PK).
    tar = tar_of([("EICAR.COM", EICAR)])
    tar = tar[:512 + 512] + bytes(1024)
    m = dos_member("README.TXT", CLEAN)
    head = 30 + len(m["name"]) + 4
    m["local_extra"] = struct.pack("<HH", 0x5A5A, len(tar) - head) + tar[head:]
    local = bytearray(local_of(m))
    assert len(local) == len(tar)
    local[0:512] = tar_checksum(local[0:512])
    body = bytes(local) + CLEAN
    directory = entry_of(m, 0)
    write(out, "tar-in-zip-extra-v.zip", body + directory + end_of(1, directory, len(body)))

    # A gzip whose header's extra field holds a whole zip: gzip and 7zz
    # write the clean text it packs; unzip finds the zip's end record in
    # the last 64 KiB and writes EICAR.COM.
    eicar_zip = store_zip([("EICAR.COM", EICAR)])
    deflated = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = deflated.compress(CLEAN) + deflated.flush()
    write(out, "gzip-holds-zip-v.gz", b"\x1f\x8b\x08\x04" + struct.pack("<IBB", 0, 0, 3) +
          struct.pack("<H", len(eicar_zip) + 4) + b"ZZ" + struct.pack("<H", len(eicar_zip)) +
          eicar_zip + packed + struct.pack("<II", zlib.crc32(CLEAN), len(CLEAN)))

    # An lzh level-2 header that its size says is longer than its
    # extensions: 7zz takes the data from the end of the extensions and
    # writes EICAR.COM, the bytes that the header's size covers; lhasa,
    # unar and bsdtar take it from the header's size and write the clean
    # bytes after them. Both have the header's CRC-16.
    clean = b"\0\0" + CLEAN + b"." * (len(EICAR) - len(CLEAN) - 4)
    clean += fix_crc16(clean, crc16(EICAR))
    assert len(clean) == len(EICAR) and crc16(clean) == crc16(EICAR)
    header = lzh2_member("EICAR.COM", EICAR, header_extra=EICAR)
    write(out, "lzh2-long-header-v.lzh", header + clean + b"\0")

    # A shrunk member whose packed data runs on past its declared size (and
    # whose size and CRC are those of the clean text it begins with): unzip
    # decodes to the end of the packed data and writes EICAR.COM's bytes
    # after the text (exit 2, "bad CRC"); 7zz stops at the size ("Data
    # Error"), unar stops there and passes it (exit 0).
    write(out, "shrunk-past-size-v.zip",
          whole_zip([dos_member("README.COM", CLEAN, method=1, packed=shrink(CLEAN + EICAR))]))


def arc_stored(members, method=2):
    """An ARC of stored members (name, data), put together here: names of
    up to 12 bytes as given (ARC keeps no folders), each member's CRC-16."""
    out = b""
    for name, data in members:
        n = name.encode() if isinstance(name, str) else name
        out += b"\x1a" + bytes([method]) + n[:12].ljust(13, b"\0") + struct.pack(
            "<IHHHI", len(data), DOS_DATE, DOS_TIME, crc16(data), len(data)) + data
    return out + b"\x1a\0"


def names(out):
    """Members whose names or kinds ask an extractor to write outside its
    folder, over a file it wrote, or something that is not a plain file:
    a `..` part, an absolute name, a name with control bytes, two members
    of one name; in tar also a link, a link followed by a file through it,
    a device and a folder with data. The escapes name ESCAPED.TXT, for a
    search of the disk around the unpacking's folder."""
    up = "../../../../ESCAPED.TXT"
    absolute = "/tmp/ESCAPED-ABSOLUTE.TXT"
    control = "CTL\x1b[2J\x07.TXT"
    same = [("SAME.TXT", b"first\r\n"), ("SAME.TXT", b"second\r\n")]
    sets = {"dots": [(up, CLEAN)], "absolute": [(absolute, CLEAN)], "control": [(control, CLEAN)],
            "same": same}
    for what, members in sets.items():
        write(out, "names-%s.zip" % what, store_zip(members))
        write(out, "names-%s.lzh" % what, lzh0([(n.replace("/", "\\"), d) for n, d in members]))
        write(out, "names-%s.tar" % what, tar_of(members, tarfile.GNU_FORMAT))
        short = [(n.replace("../../../../", "../../").replace("/tmp/ESCAPED-ABSOLUTE.TXT", "/tmp/ESC.TXT")
                  [:12], d) for n, d in members]
        write(out, "names-%s.arc" % what, arc_stored(short))
        write(out, "names-%s.zoo" % what, zoo(short))
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        def add(name, kind, data=b"", **fields):
            info = tarfile.TarInfo(name)
            info.type = kind
            info.size = len(data)
            for k, v in fields.items():
                setattr(info, k, v)
            t.addfile(info, io.BytesIO(data) if data else None)
        add("LINK", tarfile.SYMTYPE, linkname="/tmp")
        add("LINK/ESCAPED-THROUGH-LINK.TXT", tarfile.REGTYPE, CLEAN)
        add("HARD", tarfile.LNKTYPE, linkname="/etc/hostname")
        add("DEVICE", tarfile.CHRTYPE, devmajor=1, devminor=3)
        add("FIFO", tarfile.FIFOTYPE)
        add("FOLDER", tarfile.DIRTYPE, EICAR)
    write(out, "names-kinds-v.tar", buf.getvalue())
    # A zip folder entry that declares data: unzip, 7zz and bsdtar make the
    # folder and drop its bytes; unar writes them, EICAR, as a plain file
    # named DIR.
    write(out, "folder-data-v.zip", store_zip([("DIR/", EICAR), ("README.TXT", CLEAN)]))


# The real area's inner rars: no tool here writes rar. (upload, member,
# sample name)
REAL_RARS = [("tcap30.zip", "API.RAR", "rar-api.rar"),
             ("VBX104C.ZIP", "COLOR.RAR", "rar-color.rar"),
             ("vbx303.zip", "COLOR.RAR", "rar-color-solid.rar"),
             ("qaz_361.zip", "DEMOS.RAR", "rar-demos-solid.rar"),
             ("qaz_361.zip", "RUUD.RAR", "rar-ruud-solid.rar")]


def real_rars(out, area):
    """The rar samples, from the uploads of the real area in `area`: each
    inner rar as it is; API.RAR (not solid, which unrar-free unpacks) with a
    packed byte changed and cut short, and behind a program stub."""
    import zipfile
    for upload, name, sample in REAL_RARS:
        with zipfile.ZipFile(os.path.join(area, upload)) as z:
            write(out, sample, z.read(name))
    with open(os.path.join(out, "rar-api.rar"), "rb") as f:
        api = f.read()
    write(out, "rar-flipped.rar", flip(api, len(api) // 2))
    write(out, "rar-cut.rar", api[: len(api) * 2 // 3])
    write(out, "rar-sfx.exe", stub(api))


def main(out, area=None):
    out = os.path.abspath(out)  # the tools run in the sources' folder
    src = os.path.join(out, "old-src")
    os.makedirs(src, exist_ok=True)
    write(src, "A.TXT", A)
    write(src, "B.TXT", B)
    members = [("A.TXT", A), ("B.TXT", B)]
    src_a = os.path.join(src, "A.TXT")

    def good_and_damaged(name, data, packed_at):
        write(out, name, data)
        stem, ext = name.rsplit(".", 1)
        write(out, "%s-flipped.%s" % (ext, ext), flip(data, packed_at))
        write(out, "%s-cut.%s" % (ext, ext), data[: len(data) * 2 // 3])

    # ARC: arc crunches A.TXT and stores B.TXT.
    arc_path = os.path.join(out, "good.arc")
    if os.path.exists(arc_path):
        os.remove(arc_path)
    tool(["arc", "a", arc_path, "A.TXT", "B.TXT"], src, stderr=subprocess.DEVNULL)
    with open(arc_path, "rb") as f:
        arc = f.read()
    good_and_damaged("good.arc", arc, 29 + 100)

    zoo_data = zoo(members)
    good_and_damaged("good.zoo", zoo_data, 34 + 51 + 100)
    write(out, "zoo-type2.zoo", zoo2([("A.TXT", "A-LONG-NAME.TEXT", "SUB/DIR", A), ("B.TXT", "", "", B)]))
    # ACE 1 by its headers (see ace() for why it is no good sample).
    write(out, "ace1-headers.ace", ace(members))

    compressed = subprocess.run(["compress", "-c", src_a], check=True, stdout=subprocess.PIPE).stdout
    good_and_damaged("good.Z", compressed, len(compressed) // 2)
    lz = subprocess.run(["xz", "--format=lzma", "-c", src_a], check=True, stdout=subprocess.PIPE).stdout
    good_and_damaged("good.lzma", lz, len(lz) // 2)
    zst = subprocess.run(["zstd", "-q", "-c", src_a], check=True, stdout=subprocess.PIPE).stdout
    good_and_damaged("good.zst", zst, len(zst) // 2)

    # Self-extractors as the DOS years made them: a program stub, then the
    # archive (an lzh, an arj that arj wrote). arj's own -je writes a Linux
    # program here (ELF, no MZ), kept beside them as arj-sfx-elf.
    lzh_sfx = stub(lzh0(members))
    write(out, "lzh-sfx.exe", lzh_sfx)
    write(out, "lzh-sfx-flipped.exe", flip(lzh_sfx, 512 + 30 + 100))
    plain_arj = os.path.join(src, "good.arj")
    if os.path.exists(plain_arj):
        os.remove(plain_arj)
    tool(["arj", "a", plain_arj, "A.TXT", "B.TXT"], src)
    with open(plain_arj, "rb") as f:
        arj_sfx = stub(f.read())
    write(out, "arj-sfx.exe", arj_sfx)
    write(out, "arj-sfx-cut.exe", arj_sfx[: len(arj_sfx) - 600])
    sfx = os.path.join(out, "arj-sfx-elf")
    if os.path.exists(sfx):
        os.remove(sfx)
    tool(["arj", "a", "-je", sfx, "A.TXT", "B.TXT"], src)
    if os.path.exists(sfx + ".exe"):
        os.rename(sfx + ".exe", sfx)

    # Told by their signature alone, opened by no tool here.
    # ACE 2: the main header says version 20; the member's bytes are not
    # real (no tool here unpacks ACE 2's method).
    write(out, "sig-ace2.ace", ace([("A.TXT", b"\x5a" * 64)], version=20))
    write(out, "sig-uc2.uc2", b"UC2\x1a" + struct.pack("<IIH", 200, 0, 0) + bytes(200))
    write(out, "sig-ha.ha", b"HA" + struct.pack("<H", 1) + b"\x20" + struct.pack("<III", 64, 64, 0) +
          bytes(4) + b"\0A.TXT\0" + bytes(64))
    write(out, "sig-sqz.sqz", b"HLSQZ1" + bytes(64))

    crafted(out, src)
    names(out)
    if area and os.path.isdir(area):
        real_rars(out, area)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
