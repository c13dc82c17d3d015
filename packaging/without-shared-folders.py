#!/usr/bin/env python3
"""Takes /opt out of a Debian package's file list. Other software shares /opt and no Debian package
owns it, so dpkg would count it as this package's own and try to remove it with the package,
warning that it is not empty. The package's own folder /opt/lavena stays; the preinst makes /opt
where a system has none.

    without-shared-folders.py PACKAGE.deb
"""
import gzip
import io
import os
import subprocess
import sys
import tarfile
import tempfile

# /usr, /etc and the like belong to base-files, so dpkg leaves them alone; /opt belongs to nobody.
SHARED = {"./opt"}  # as tarfile names a folder, without its final slash


def main(deb: str) -> None:
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["ar", "x", os.path.abspath(deb)], cwd=scratch, check=True)
        members = subprocess.run(["ar", "t", deb], check=True, capture_output=True, text=True).stdout.split()
        data = next(m for m in members if m.startswith("data.tar"))
        if data != "data.tar.gz":
            sys.exit(f"{deb}: {data} is not handled, only data.tar.gz")
        source = tarfile.open(os.path.join(scratch, data), "r:gz")
        kept = io.BytesIO()
        with tarfile.open(fileobj=kept, mode="w", format=source.format) as target:
            for entry in source.getmembers():
                if entry.isdir() and entry.name.rstrip("/") in SHARED:
                    continue
                target.addfile(entry, source.extractfile(entry) if entry.isfile() else None)
        with gzip.GzipFile(os.path.join(scratch, data), "wb", compresslevel=9, mtime=0) as out:
            out.write(kept.getvalue())
        os.remove(deb)
        # The members in their order: debian-binary first, as dpkg requires.
        subprocess.run(["ar", "rc", os.path.abspath(deb)] + members, cwd=scratch, check=True)


if __name__ == "__main__":
    main(sys.argv[1])
