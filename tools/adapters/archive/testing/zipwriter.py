"""Zip archives put together byte by byte, for the tests' archives
(make-archives.py, make-old-formats.py) and the benchmarks' old file area
(bench/make-old-area.py): the members as given, whatever they claim, so
that an archive can say what a hostile one says (a local header that
names another member, a directory that the end record does not name,
records in a comment)."""
import struct
import zlib

# 1 January 1980, midnight: the first DOS date and time (date high, time low).
EPOCH = 0x00210000


def member(name, data, method=0, packed=None, **fields):
    """A member: stored unless packed bytes are given. Fields may set
    version, made_by, flags, time, crc, size, attributes, extra and comment
    (of the directory entry), and local_name, local_method, local_crc,
    local_size, local_packed, local_extra for a local header that says other
    than the directory."""
    m = dict(name=name.encode() if isinstance(name, str) else name, data=data, method=method,
             packed=data if packed is None else packed, crc=zlib.crc32(data), size=len(data),
             version=20, made_by=20, flags=0, time=EPOCH, attributes=0, extra=b"", comment=b"")
    m.update(fields)
    return m


def local_of(m):
    name, extra = m.get("local_name", m["name"]), m.get("local_extra", m["extra"])
    return b"PK\3\4" + struct.pack("<HHHIIIIHH", m["version"], m["flags"],
                                    m.get("local_method", m["method"]), m["time"],
                                    m.get("local_crc", m["crc"]),
                                    m.get("local_packed", len(m["packed"])),
                                    m.get("local_size", m["size"]), len(name), len(extra)) + name + extra


def entry_of(m, offset):
    return b"PK\1\2" + struct.pack("<HHHHIIIIHHHHHII", m["made_by"], m["version"], m["flags"],
                                    m["method"], m["time"], m["crc"], len(m["packed"]), m["size"],
                                    len(m["name"]), len(m["extra"]), len(m["comment"]), 0, 0,
                                    m["attributes"], offset) + m["name"] + m["extra"] + m["comment"]


def zip64_of(count, directory_size, at, record_at):
    """A zip64 end record at `record_at` and its locator."""
    return b"PK\6\6" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, directory_size, at) + \
        b"PK\6\7" + struct.pack("<IQI", 0, record_at, 1)


def end_of(count, directory, at, comment=b""):
    return b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, count, count, len(directory), at,
                                    len(comment)) + comment


def zip_with(members, base=0):
    """A zip of members as given, offsets counted from `base`: its bytes
    and its directory's, for putting together archives of two sets."""
    body, directory = b"", b""
    for m in members:
        directory += entry_of(m, base + len(body))
        body += local_of(m) + m["packed"]
    return body, directory


def whole_zip(members, zip64=False):
    """A zip of members as given. With zip64, its end record points to zip64
    end records, every field at its maximum."""
    body, directory = zip_with(members)
    if zip64:
        return body + directory + zip64_of(len(members), len(directory), len(body),
                                           len(body) + len(directory)) + \
            b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + directory + end_of(len(members), directory, len(body))
