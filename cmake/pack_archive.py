"""Writes a package archive of the files below a directory, the same bytes
whoever builds it: the files in sorted order, each owned by root (uid and
gid 0), with mode 0755 for the executable and 0644 for every other file,
and the time SOURCE_DATE_EPOCH; no other attribute of the builder's files
(owner, group, umask, extended fields) goes in.

    pack_archive.py tgz|zip ARCHIVE BASE FILE...
    pack_archive.py deb PACKAGE

FILE is relative to BASE and is the name it has in the archive. The second
form gives the members of a Debian package (an ar archive, written by cpack
with the modes the builder's umask left) owner root and mode 0644 in place."""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile

EXECUTABLES = ("bin/vacora", "vacora.exe")


def mode_of(name):
    return 0o755 if name.endswith(EXECUTABLES) else 0o644


def pack_tgz(archive, base, names, epoch):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                content = f.read()
            info = tarfile.TarInfo(name)
            info.size = len(content)
            info.mtime = epoch
            info.mode = mode_of(name)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            tar.addfile(info, io.BytesIO(content))
    with open(archive, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=epoch) as gz:
            gz.write(data.getvalue())


def pack_zip(archive, base, names, epoch):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a ZIP's times begin in 1980
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                content = f.read()
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = (0o100000 | mode_of(name)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content, compresslevel=9)


def normalise_deb(package):
    with open(package, "rb") as f:
        data = bytearray(f.read())
    if data[:8] != b"!<arch>\n":
        sys.exit("%s: not an ar archive" % package)
    at = 8
    while at + 60 <= len(data):
        # name 16, time 12, uid 6, gid 6, mode 8, size 10, magic 2
        data[at + 28:at + 34] = b"0".ljust(6)
        data[at + 34:at + 40] = b"0".ljust(6)
        data[at + 40:at + 48] = b"100644".ljust(8)
        size = int(data[at + 48:at + 58])
        at += 60 + size + (size & 1)
    with open(package, "wb") as f:
        f.write(data)


def main():
    if sys.argv[1] == "deb":
        normalise_deb(sys.argv[2])
        return
    kind, archive, base, *names = sys.argv[1:]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    (pack_tgz if kind == "tgz" else pack_zip)(archive, base, sorted(names), epoch)


if __name__ == "__main__":
    main()
