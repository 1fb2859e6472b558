#!/usr/bin/env python3
"""environment.py SRCROOT NAME=PROGRAM=MAIN.cc...: every FILEAREA_ variable
that a command can read is named in its --help text and in its man page.

What a command can read is taken from its code: the FILEAREA_ names in its
main source and in everything that source reaches through the project's
own #include lines, where a header X.h brings in its implementation X.cc
with what those include. The host is one library whose files use one
another's headers, so there a header included by a file of the host is only
itself; and what the host reads on a command's behalf (HOST_CALLS) counts
only for a command whose own code makes the call that reads it. Comments,
macros of the preprocessor and families written as FILEAREA_..._* are
not names that are read. A name
that ends in "_" is the stem of a family (FILEAREA_DRIVE_ for the drive
letters) and is documented as STEMX. An adapter's setting counts for the
adapters that its row of the settings' table names. The man pages of NAME are
SRCROOT/man/NAME.* (filearea-check's own page and that of its
configuration file), read as groff renders them.
"""
import os
import re
import subprocess
import sys

# Set by the adapters' self-checks for themselves and the probe runs they
# start; no operator sets it, so only the adapters document it.
SET_BY_THE_SUITE = {
    "FILEAREA_SELF_CHECK": {"pkunzip", "scan"},
    # Set by filearea-check for the three programs it runs; the runtime
    # that runbat links has it too, but runbat never writes there.
    "FILEAREA_STATUS_FILE": {"testor", "flagor", "stampor", "filearea-check"},
    # The adapters' verdict lines (records/verdicts.h): the file they append
    # to, which filearea-check names, and the batch line runbat gives each
    # program it runs (runbat takes in the header for that alone).
    "FILEAREA_VERDICT_FILE": {"pkunzip", "scan", "filearea-check"},
    "FILEAREA_BATCH_LINE": {"pkunzip", "scan", "runbat"},
}

# The adapters' settings, one row each in SETTINGS_TABLE with its name (or
# the constant of SETTINGS_NAMES that holds it) and its readers: a name of
# the table counts for the adapters its row names and for filearea-check,
# which takes every one in its configuration, whichever of them reach the
# table.
SETTINGS_TABLE = "tools/adapters/settings.cc"
SETTINGS_NAMES = "tools/adapters/settings.h"
SETTING_ROW = re.compile(r'\{\s*(?:"(FILEAREA_[A-Z0-9_]+)"|(k\w+))\s*,\s*Parse::\w+\s*,\s*([\w\s|]+?)\s*,')
READERS = {"kPkunzip": {"pkunzip"}, "kScan": {"scan"}, "kBoth": {"pkunzip", "scan"}}

# The names the host reads in one of its calls: the drive letters' folders
# when it maps a DOS name.
HOST_CALLS = {"FILEAREA_DRIVE_X": "map_name("}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
NAME = re.compile(r"FILEAREA_[A-Z0-9_]+(?![A-Z0-9_*])")
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|("(?:\\.|[^"\\\n])*")', re.S)
MACRO = re.compile(r"^\s*#\s*(?:define|if|ifdef|ifndef|elif)\b.*$", re.M)


def inside(root, folder, path):
    return os.path.dirname(os.path.relpath(path, root)).split(os.sep)[0] == folder


def reached(root, main):
    seen, todo = set(), [main]
    while todo:
        path = todo.pop()
        if path in seen or not os.path.isfile(path):
            continue
        seen.add(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            header = os.path.join(root, inc)
            todo.append(header)
            if not (inside(root, "host", header) and inside(root, "host", path)):
                todo.append(os.path.splitext(header)[0] + ".cc")
    return seen


def code_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return MACRO.sub("", COMMENT.sub(lambda m: m.group(1) or "", f.read()))


def names_in(root, files):
    names, calls = set(), ""
    for path in files:
        code = code_of(path)
        in_host = inside(root, "host", path)
        if not in_host:
            calls += code
        for n in NAME.findall(code):
            if n.endswith("_") or re.fullmatch(r"FILEAREA_DRIVE_[A-Z]", n):
                n = n[:-1] + "_X" if n.endswith("_") else n[:-1] + "X"
            if in_host and n in HOST_CALLS:
                continue
            names.add(n)
    names |= {n for n, call in HOST_CALLS.items() if call in calls}
    return names


def setting_readers(root):
    with open(os.path.join(root, SETTINGS_NAMES), encoding="utf-8") as f:
        names = dict(re.findall(r'constexpr const char\* (k\w+) = "(FILEAREA_[A-Z0-9_]+)"', f.read()))
    code = code_of(os.path.join(root, SETTINGS_TABLE))
    readers = {}
    for literal, constant, who in SETTING_ROW.findall(code):
        readers[literal or names[constant]] = set().union(
            *(READERS[w.strip()] for w in who.split("|"))) | {"filearea-check"}
    if not readers or len(readers) != code.count("Parse::k"):
        sys.exit(f"the rows of {SETTINGS_TABLE} are not as this script reads them")
    return readers


def rendered(page):
    return subprocess.run(
        ["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=2000n", "-rHY=0", page],
        check=True, capture_output=True, text=True).stdout


def main():
    root = sys.argv[1]
    failed = False
    readers = setting_readers(root)
    for entry in sys.argv[2:]:
        name, exe, source = entry.split("=", 2)
        names = {n for n in names_in(root, reached(root, os.path.join(root, source)))
                 if name in SET_BY_THE_SUITE.get(n, readers.get(n, {name}))}
        if not names:
            continue
        help_text = subprocess.run([exe, "--help"], capture_output=True, text=True).stdout
        mandir = os.path.join(root, "man")
        pages = sorted(p for p in os.listdir(mandir) if re.fullmatch(re.escape(name) + r"(\.[a-z]+)?\.[0-9]", p))
        if not pages:
            print(f"{name}: no man page in {mandir}", file=sys.stderr)
            failed = True
            continue
        man_text = "".join(rendered(os.path.join(mandir, p)) for p in pages)
        for var in sorted(names):
            word = re.compile(r"(?<![A-Z0-9_])" + re.escape(var) + r"(?![A-Z0-9_])")
            if not word.search(help_text):
                print(f"{name}: {var} is read but not named by {name} --help", file=sys.stderr)
                failed = True
            if not word.search(man_text):
                print(f"{name}: {var} is read but not named in {' '.join(pages)}", file=sys.stderr)
                failed = True
        print(f"{name}: {' '.join(sorted(names))}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
