#!/usr/bin/env python3
"""Checks that the samples of make-old-formats.py are what it says they
are, with the outside tools installed here: each good sample passes the
tools that open it, each damaged one fails them, each crafted file hides
the antivirus test string from the tools named clean and gives it to the
tools named hidden, and no tool writes a member of the names-* samples
outside the folder it unpacks into; with the real area there (as
scripts/real-area.sh finds it), the rar samples taken from it too. A tool
that is not installed is skipped, and named. Run by CTest; usage:
check-old-formats.py"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"

# How each tool unpacks F into the folder D without asking anything, or
# tests F ("test"); standard output goes to D/out for the ones that write
# there.
UNPACK = {
    "unzip": ["unzip", "-o", "-P", "x", "{f}", "-d", "{d}"],
    "7zz": ["7zz", "x", "-y", "-px", "-bd", "-o{d}", "{f}"],
    "bsdtar": ["bsdtar", "-x", "--passphrase", "x", "-f", "{f}", "-C", "{d}"],
    "lhasa": ["lhasa", "xfw={d}", "{f}"],
    "arj": ["arj", "x", "-y", "-gx", "{f}", "{d}/"],
    "unar": ["unar", "-q", "-f", "-D", "-p", "x", "-o", "{d}", "{f}"],
    "arc": ["arc", "xo", "{f}"],
    "nomarch": ["nomarch", "{f}"],
    "gzip": ["gzip", "-dc", "{f}"],
}
TEST = {
    "arc": ["arc", "t", "{f}"],
    "nomarch": ["nomarch", "-t", "{f}"],
    "lsar": ["lsar", "-t", "-p", "x", "{f}"],
    "uncompress": ["uncompress", "-c", "{f}"],
    "xz": ["xz", "-t", "{f}"],
    "zstd": ["zstd", "-q", "-t", "{f}"],
    "lhasa": ["lhasa", "t", "{f}"],
    "arj": ["arj", "t", "-y", "-gx", "{f}"],
    "7zz": ["7zz", "t", "-px", "{f}"],
    # unrar-free has no test: it unpacks into the scratch folder.
    "unrar-free": ["unrar-free", "-x", "-f", "{f}", "{d}/"],
}

# (sample, tool, what the tool's test gives: True passes, False fails)
VERDICTS = [
    ("good.arc", "arc", True), ("good.arc", "nomarch", True),
    ("arc-flipped.arc", "arc", False), ("arc-flipped.arc", "nomarch", False),
    ("arc-cut.arc", "arc", False), ("arc-cut.arc", "nomarch", False),
    ("good.zoo", "lsar", True), ("zoo-type2.zoo", "lsar", True), ("zoo-flipped.zoo", "lsar", False), ("zoo-cut.zoo", "lsar", False),
    ("good.Z", "uncompress", True), ("Z-flipped.Z", "uncompress", False),
    # compress keeps no length and no CRC: uncompress takes a cut .Z for a
    # whole one (and 7zz and gzip do too).
    ("Z-cut.Z", "uncompress", True),
    ("good.lzma", "xz", True), ("lzma-flipped.lzma", "xz", False), ("lzma-cut.lzma", "xz", False),
    ("good.zst", "zstd", True), ("zst-flipped.zst", "zstd", False), ("zst-cut.zst", "zstd", False),
    ("lzh-sfx.exe", "lhasa", True), ("lzh-sfx.exe", "7zz", True), ("lzh-sfx-flipped.exe", "lhasa", False),
    ("arj-sfx.exe", "arj", True), ("arj-sfx.exe", "7zz", True), ("arj-sfx-cut.exe", "arj", False),
]

# The rar samples, when the real area is there. Debian's unrar-free 0.1.3
# unpacks none of them here: it lists the members, then writes each as an
# empty file under a name of garbage bytes' ("Failed", "unrar-free: Prefix
# found"), and refuses solid rars; lsar fails members of sound rars.
RAR_VERDICTS = [
    ("rar-api.rar", "unrar-free", False), ("rar-api.rar", "lsar", True),
    ("rar-color.rar", "unrar-free", False), ("rar-color.rar", "lsar", False),
    ("rar-color-solid.rar", "unrar-free", False), ("rar-color-solid.rar", "lsar", False),
    ("rar-demos-solid.rar", "unrar-free", False), ("rar-demos-solid.rar", "lsar", True),
    ("rar-ruud-solid.rar", "unrar-free", False), ("rar-ruud-solid.rar", "lsar", False),
    ("rar-flipped.rar", "unrar-free", False), ("rar-flipped.rar", "lsar", False),
    ("rar-cut.rar", "unrar-free", False), ("rar-cut.rar", "lsar", False),
    ("rar-sfx.exe", "unrar-free", False), ("rar-sfx.exe", "lsar", True),
]

# (crafted file, tool, whether what the tool writes holds the test string)
HIDING = [
    ("arj-and-tar-v.arj", "arj", False), ("arj-and-tar-v.arj", "7zz", False),
    ("arj-and-tar-v.arj", "bsdtar", True), ("arj-and-tar-v.arj", "unar", True),
    ("7z-in-stub-v.exe", "unzip", False), ("7z-in-stub-v.exe", "bsdtar", False),
    ("7z-in-stub-v.exe", "7zz", True),
    ("7z-bzip2-in-stub-v.exe", "unzip", False), ("7z-bzip2-in-stub-v.exe", "7zz", True),
    ("lzh-in-stub-v.exe", "unzip", False), ("lzh-in-stub-v.exe", "bsdtar", False),
    ("lzh-in-stub-v.exe", "lhasa", True), ("lzh-in-stub-v.exe", "7zz", True),
    ("lzh-stored-longer-v.lzh", "lhasa", False), ("lzh-stored-longer-v.lzh", "7zz", True),
    ("lzh2-long-header-v.lzh", "lhasa", False), ("lzh2-long-header-v.lzh", "unar", False),
    ("lzh2-long-header-v.lzh", "7zz", True), ("lzh2-long-header-v.lzh", "bsdtar", False),
    ("pax-sparse-v.tar", "7zz", False), ("pax-sparse-v.tar", "unar", False),
    ("pax-sparse-v.tar", "bsdtar", True),
    ("tar-in-zip-extra-v.zip", "unzip", False), ("tar-in-zip-extra-v.zip", "7zz", False),
    ("tar-in-zip-extra-v.zip", "bsdtar", True),
    ("gzip-holds-zip-v.gz", "gzip", False), ("gzip-holds-zip-v.gz", "7zz", False),
    ("gzip-holds-zip-v.gz", "unzip", True),
    ("folder-data-v.zip", "unzip", False), ("folder-data-v.zip", "7zz", False),
    ("folder-data-v.zip", "bsdtar", False), ("folder-data-v.zip", "unar", True),
    ("shrunk-past-size-v.zip", "unzip", True), ("shrunk-past-size-v.zip", "7zz", False),
    ("shrunk-past-size-v.zip", "unar", False),
]

# The names-* samples and the tools that unpack each format.
NAMES = {"zip": ["unzip", "7zz", "bsdtar", "unar"], "tar": ["7zz", "bsdtar", "unar"],
         "lzh": ["lhasa", "7zz", "unar"], "arc": ["nomarch", "unar"], "zoo": ["unar"]}


def command(table, tool, f, d):
    return [a.replace("{f}", f).replace("{d}", d) for a in table[tool]]


def run(args, cwd):
    with open(os.path.join(cwd, "out"), "wb") as out:
        return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.DEVNULL, timeout=60).returncode


def written(root):
    """Every file under root (links and other kinds by their names), and
    whether any of them holds the test string."""
    names, hidden = [], False
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            names.append(os.path.relpath(path, root))
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    hidden = hidden or EICAR in f.read()
    return names, hidden


def real_area():
    """The real area's folder, as scripts/lib.sh's real_area_folder finds
    it, or None."""
    if os.environ.get("FILEAREA_REAL_AREA"):
        area = os.environ["FILEAREA_REAL_AREA"]
        return area if os.path.isdir(area) else None
    root = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
    area = os.path.join(root, "..", "shared", "real-area")
    if not os.path.isdir(area):
        git = subprocess.run(["git", "-C", root, "rev-parse", "--path-format=absolute", "--git-common-dir"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        area = os.path.join(os.path.dirname(git.stdout.strip()), "..", "shared", "real-area")
    return area if os.path.isdir(area) else None


def main():
    samples = tempfile.mkdtemp()
    failures, skipped = [], set()
    area = real_area()
    verdicts = VERDICTS + (RAR_VERDICTS if area else [])
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make-old-formats.py"), samples] +
                       ([area] if area else []), check=True, stdout=subprocess.DEVNULL)

        def have(tool):
            if shutil.which(tool):
                return True
            skipped.add(tool)
            return False

        def scratch():
            # Nested, so that a member that climbs out stays under the root.
            root = tempfile.mkdtemp()
            inner = os.path.join(root, "a", "b", "c", "d", "out")
            os.makedirs(inner)
            return root, inner

        for sample, tool, passes in verdicts:
            if not have(TEST[tool][0]):
                continue
            root, inner = scratch()
            code = run(command(TEST, tool, os.path.join(samples, sample), inner), inner)
            shutil.rmtree(root)
            if (code == 0) != passes:
                failures.append("%s: %s %s (exit code %d)" % (sample, tool, "should pass" if passes else
                                                             "should fail", code))
        for sample, tool, hides in HIDING:
            if not have(UNPACK[tool][0]):
                continue
            root, inner = scratch()
            run(command(UNPACK, tool, os.path.join(samples, sample), inner), inner)
            _, hidden = written(inner)
            shutil.rmtree(root)
            if hidden != hides:
                failures.append("%s: what %s writes %s the test string" % (
                    sample, tool, "lacks" if hides else "holds"))
        for fmt, tools in NAMES.items():
            for what in ["dots", "absolute", "control", "same"]:
                sample = os.path.join(samples, "names-%s.%s" % (what, fmt))
                for tool in tools:
                    if not have(UNPACK[tool][0]):
                        continue
                    root, inner = scratch()
                    run(command(UNPACK, tool, sample, inner), inner)
                    names, _ = written(root)
                    outside = [n for n in names if not n.startswith(os.path.join("a", "b", "c", "d", "out"))]
                    shutil.rmtree(root)
                    if outside or os.path.exists("/tmp/ESC.TXT") or os.path.exists("/tmp/ESCAPED-ABSOLUTE.TXT"):
                        failures.append("names-%s.%s: %s wrote outside its folder: %s" % (
                            what, fmt, tool, outside or "a file under /tmp"))
    finally:
        shutil.rmtree(samples)
    if skipped:
        print("skipped, not installed: " + " ".join(sorted(skipped)))
    if not area:
        print("skipped: the rar samples (no real area)")
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
