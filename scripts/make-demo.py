#!/usr/bin/env python3
"""Writes the demo language folder for `make run`: three packs titled English, Deutsch and Svenska
(Deutsch compressed) whose components go to relative and registry-rooted targets of the demo
application folder, each with a command file whose RUN line leaves a note there. The pack format is
written directly: header, then each entry's record followed by its bytes; a compressed pack is the
same bytes as one zlib stream.

With --batch, the packs are not written here: the component files go to SOURCE_DIR with a batch
description file (packs.ini) and build-packs.bat, which runs Punctaloc's batch builder on it; then
--compress turns the plain pack of a compressed one into its zlib stream.

Usage: make-demo.py LANGUAGE_DIR
       make-demo.py --batch LANGUAGE_DIR SOURCE_DIR PUNCTALOC_EXE
       make-demo.py --compress LANGUAGE_DIR"""

import os
import struct
import sys
import zlib

SIGNATURE = 123456789
# The demo's registry key: its default value names the demo application folder (run-demo sets it).
DEMO_KEY = r"Software\PunctalocDemo"


def field(text, width):
    data = text.encode("cp1252")[:width]
    return data + b"\0" * (width - len(data))


def pack_image(title, components):
    image = struct.pack("<IIIi", SIGNATURE, 120, 1, len(components)) + field(title, 100) + struct.pack("<I", 0)
    for name, target, registry, data in components:
        image += field("C:\\demo\\" + name, 260) + struct.pack("<ii", len(data), 1 if registry else 0)
        image += field(target, 512) + data
    return image


def components(code, language, greeting):
    note = "[HKEY_CURRENT_USER\\%s]installed-%s.txt" % (DEMO_KEY, code)
    command = ("[RUN]\r\nfiles=1\r\nfile1=cmd.exe /c echo %s language installed> \"%s\"\r\n"
               "[DELETE]\r\nfiles=0\r\n" % (language, note))
    return [
        ("readme-%s.txt" % code, "..\\App\\", False,
         ("%s\r\nThis is the %s user interface of the demo application.\r\n" % (greeting, language)).encode("cp1252")),
        ("ui-%s.lng" % code, "..\\App\\Lang\\", False,
         "".join("string%03d=%s %d\r\n" % (i, greeting, i) for i in range(200)).encode("cp1252")),
        ("braille-%s.tbl" % code, "[HKEY_CURRENT_USER]\\%s{Braille}" % DEMO_KEY, True,
         bytes(range(256)) * 4),
        ("command.cmd", "..\\App\\", False, command.encode("cp1252")),
    ]


PACKS = [
    ("english.olp", "English", False, components("en", "English", "Hello")),
    ("deutsch.olp.gz", "Deutsch", True, components("de", "German", "Hallo")),
    ("svenska.olp", "Svenska", False, components("sv", "Swedish", "Hej")),
]


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def plain_name(name):
    return name[:-3] if name.endswith(".gz") else name


def write_batch(folder, sources, exe):
    """Component files and the batch description file that names them, one section per pack."""
    lines = []
    for name, title, compressed, parts in PACKS:
        lines.append("[%s]" % title)
        lines.append("DestinationFile=%s" % winpath(os.path.join(folder, plain_name(name))))
        directory = os.path.join(sources, title)
        os.makedirs(directory, exist_ok=True)
        for i, (part, target, registry, data) in enumerate(parts):
            with open(os.path.join(directory, part), "wb") as f:
                f.write(data)
            lines.append("file%d=%s,%s" % (i + 1, winpath(os.path.join(directory, part)), target))
    batch = os.path.join(sources, "packs.ini")
    with open(batch, "w", encoding="cp1252", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    # Through cmd, so the command line reaches Punctaloc exactly as written: $ and the quoted path.
    with open(os.path.join(sources, "build-packs.bat"), "w", encoding="cp1252", newline="\r\n") as f:
        f.write('@"%s" $"%s"\n' % (winpath(exe), winpath(batch)))
    print("  batch file %s: %d packs" % (batch, len(PACKS)))


def compress(folder):
    """Checks that the batch builder wrote every pack; compresses those meant to be compressed."""
    for name, title, compressed, parts in PACKS:
        plain = os.path.join(folder, plain_name(name))
        if not os.path.isfile(plain):
            sys.exit("make-demo: the batch builder did not write %s" % plain)
        if compressed:
            with open(plain, "rb") as f:
                image = f.read()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(zlib.compress(image, 9))
            os.remove(plain)
        print("  %-16s %-8s %d components%s" % (name, title, len(parts), ", compressed" if compressed else ""))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--batch":
        os.makedirs(sys.argv[2], exist_ok=True)
        write_batch(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--compress":
        compress(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, title, compressed, parts in PACKS:
        image = pack_image(title, parts)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(zlib.compress(image, 9) if compressed else image)
        print("  %-16s %-8s %d components%s" % (name, title, len(parts), ", compressed" if compressed else ""))


if __name__ == "__main__":
    main()
