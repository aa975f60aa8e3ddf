#!/usr/bin/env python3
"""Writes the raw ZIP fuzzer's seeds into the folder given: archives made by zip, bsdtar and
python's zipfile (symbolic links, zip64 fields, comments, data descriptors), and a few made
byte by byte whose headers lie. A tool that is missing is left out with a note."""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

INFO_PLIST = b"""<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.demo</string>
<key>CFBundleName</key><string>Demo</string><key>CFBundleVersion</key><string>7</string>
<key>CFBundleShortVersionString</key><string>1.0</string>
<key>CFBundleExecutable</key><string>Demo</string>
<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>
"""


def make_app(folder):
    """Demo.app with an Info.plist, an executable, an icon and links that stay inside it."""
    app = folder / "Demo.app"
    (app / "Contents/MacOS").mkdir(parents=True)
    (app / "Contents/Resources").mkdir()
    (app / "Contents/Info.plist").write_bytes(INFO_PLIST)
    executable = app / "Contents/MacOS/Demo"
    executable.write_bytes(b"#!/bin/sh\necho demo\n")
    executable.chmod(0o755)
    (app / "Contents/Resources/AppIcon.icns").write_bytes(b"icns\0\0\0\x10" + bytes(8))
    (app / "Contents/Current").symlink_to("MacOS")
    (app / "Contents/Resources/Link.plist").symlink_to("../Info.plist")
    return app


def run(name, command, folder, output=None, given=None):
    """Runs a tool in `folder`; its archive (the file `output`, or its standard output) is a seed."""
    if not shutil.which(command[0]):
        print(f"zip-bytes-seeds: {command[0]} is missing; no seed {name}", file=sys.stderr)
        return
    # A pipe, not a file, as standard output: the tools then cannot seek back and write data
    # descriptors after each entry.
    result = subprocess.run(command, cwd=folder, input=given, stdout=subprocess.PIPE, check=True)
    data = result.stdout if output is None else (folder / output).read_bytes()
    (out / name).write_bytes(data)


def by_tools(folder):
    run("zip-links", ["zip", "-qry", "links.zip", "Demo.app"], folder, "links.zip")
    run("zip-zip64", ["zip", "-qry", "-fz", "zip64.zip", "Demo.app"], folder, "zip64.zip")
    run("zip-comment", ["zip", "-qry", "-z", "commented.zip", "Demo.app"], folder, "commented.zip",
        b"an archive comment\n.\n")
    run("zip-stream", ["zip", "-q", "-", "Demo.app/Contents/Info.plist", "Demo.app/Contents/MacOS/Demo"], folder)
    run("bsdtar-links", ["bsdtar", "--format", "zip", "-cf", "bsdtar.zip", "Demo.app"], folder, "bsdtar.zip")
    run("bsdtar-stored-zip64",
        ["bsdtar", "--format", "zip", "--options", "zip:compression=store,zip:zip64", "-cf", "-", "Demo.app"],
        folder)
    run("bsdtar-stream", ["bsdtar", "--format", "zip", "-cf", "-", "Demo.app"], folder)


class Unseekable:
    """A stream zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def write(self, data):
        self.data += data
        return len(data)

    def flush(self):
        pass

    def tell(self):
        raise OSError("not seekable")


def by_python():
    def entries(archive, zip64=False):
        for name, data, mode in [
            ("Demo.app/", b"", 0o040755),
            ("Demo.app/Contents/Info.plist", INFO_PLIST, 0o100644),
            ("Demo.app/Contents/MacOS/Demo", b"#!/bin/sh\n", 0o100755),
            ("Demo.app/Contents/Current", b"MacOS", 0o120777),
        ]:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with archive.open(info, "w", force_zip64=zip64) as entry:
                entry.write(data)

    for name, zip64 in [("python-links", False), ("python-zip64", True)]:
        with zipfile.ZipFile(out / name, "w") as archive:
            archive.comment = b"made by zipfile"
            entries(archive, zip64)
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w") as archive:
        entries(archive)
    (out / "python-stream").write_bytes(bytes(stream.data))


def deflated(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def raw_zip(entries, directory_offset=None):
    """An archive byte by byte: (name, data, declared size, offset override) per entry, stored,
    or deflated where that makes it smaller; a declared size over 32 bits goes into zip64 fields
    in both headers."""
    body, directory, offsets = b"", b"", []
    for name, data, declared, at in entries:
        wide = declared >= 0xFFFFFFFF
        extra = struct.pack("<HHQ", 1, 8, declared) if wide else b""
        packed = deflated(data)
        method, packed = (8, packed) if len(packed) < len(data) else (0, data)
        common = struct.pack("<HHHHHIIIHH", 45, 0, method, 0, 0x21, zlib.crc32(data), len(packed),
                             0xFFFFFFFF if wide else declared, len(name), len(extra))
        offsets.append(len(body) if at is None else at)
        body += b"PK\x03\x04" + common + name + extra + packed
        directory += (b"PK\x01\x02" + struct.pack("<H", 0x0300 | 45) + common +
                      struct.pack("<HHHII", 0, 0, 0, 0o100644 << 16, offsets[-1]) + name + extra)
    start = len(body) if directory_offset is None else directory_offset
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), start, 0)
    return body + directory + end


def crafted():
    big = bytes(2 << 20)
    # The sizes add up to 8 when the sum wraps around; the second entry holds twice the limit.
    (out / "raw-wrapped-sum").write_bytes(
        raw_zip([(b"Demo.app/a", b"s" * 16, 16, None), (b"Demo.app/b", big, (1 << 64) - 8, None)]))
    # An entry that holds more than it declares.
    (out / "raw-lying-size").write_bytes(raw_zip([(b"Demo.app/Contents/Info.plist", INFO_PLIST, 10, None)]))
    # Two entries over the same bytes.
    (out / "raw-overlapping").write_bytes(
        raw_zip([(b"Demo.app/Contents/Info.plist", INFO_PLIST, len(INFO_PLIST), None),
                 (b"Demo.app/Contents/Copy.plist", INFO_PLIST, len(INFO_PLIST), 0)]))
    # Names that one Mac volume would merge: by letter case, and by the form of an accent.
    (out / "raw-merging-case").write_bytes(
        raw_zip([(b"Demo.app/Contents/Info.plist", INFO_PLIST, len(INFO_PLIST), None),
                 (b"Demo.app/contents/Info.plist", INFO_PLIST, len(INFO_PLIST), None)]))
    (out / "raw-merging-accent").write_bytes(
        raw_zip([("Hostil\u00e9.app/Contents/Info.plist".encode(), INFO_PLIST, len(INFO_PLIST), None),
                 ("Hostile\u0301.app/Contents/Info.plist".encode(), INFO_PLIST, len(INFO_PLIST), None)]))
    # A name of many short components, within the fuzzer's input size.
    deep = b"Demo.app/" + b"a/" * 12000 + b"Info.plist"
    (out / "raw-deep-name").write_bytes(raw_zip([(deep, INFO_PLIST, len(INFO_PLIST), None)]))
    # A central directory said to start where it does not.
    (out / "raw-bad-directory-offset").write_bytes(
        raw_zip([(b"Demo.app/Contents/Info.plist", INFO_PLIST, len(INFO_PLIST), None)], directory_offset=3))


with tempfile.TemporaryDirectory() as work:
    folder = pathlib.Path(work)
    make_app(folder)
    by_tools(folder)
by_python()
crafted()
