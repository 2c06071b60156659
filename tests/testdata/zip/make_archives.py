#!/usr/bin/env python3
"""Builds the ZIP test archives of the zip tests with independent tools:
Debian's `zip` command and Python's zipfile. Run it in this directory; it
rewrites payload/ and the archives. The payloads are deterministic, so a
rerun changes only the time stamps inside the archives."""
import os
import random
import shutil
import stat
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAYLOAD = os.path.join(HERE, "payload")


def make_payloads():
    rng = random.Random(949)
    shutil.rmtree(PAYLOAD, ignore_errors=True)
    os.makedirs(PAYLOAD)
    texts = {
        "main.dbf": 6000, "cont.dbf": 3000, "georae.dbf": 2500, "state.dbf": 0,
        "tong.dbf": 1800, "type.dbf": 900, "who.dbf": 1200, "prtformm.dbf": 700,
        "prtformm.smt": 300, "prtformm.nsx": 4096, "dmemo.dbf": 800, "dmemo.smt": 200,
        "dmemo.nsx": 4096, "tolva.ini": 120, "other.bin": 2000,
    }
    for name, size in texts.items():
        # Ledger-like records: repeated text with some binary bytes mixed in.
        data = bytearray()
        while len(data) < size:
            data += b" 2024.01.%02d \xbd\xc4\xba\xf1 %08d " % (rng.randrange(1, 29), rng.randrange(10**8))
            data += bytes(rng.randrange(256) for _ in range(4))
        with open(os.path.join(PAYLOAD, name), "wb") as f:
            f.write(bytes(data[:size]))
    with open(os.path.join(PAYLOAD, "noise.bin"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(80000)))


def payload(name):
    with open(os.path.join(PAYLOAD, name), "rb") as f:
        return f.read()


def out(name):
    path = os.path.join(HERE, name)
    if os.path.exists(path):
        os.remove(path)
    return path


def zip_cmd(archive, files, extra_args=(), renames=None):
    """Runs `zip` in a scratch directory holding `files` (stored name -> payload)."""
    with tempfile.TemporaryDirectory() as tmp:
        for stored, src in files.items():
            target = os.path.join(tmp, stored)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(PAYLOAD, src), target)
        subprocess.run(["zip", "-q", "-X", *extra_args, out(archive), *files.keys()],
                       cwd=tmp, check=True)


def py_zip(archive, members, **kw):
    """members: (stored name, payload or bytes, compression, external mode or None)."""
    with zipfile.ZipFile(out(archive), "w", **kw) as z:
        for stored, src, method, mode in members:
            data = payload(src) if isinstance(src, str) else src
            info = zipfile.ZipInfo(stored, date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = method
            info.create_system = 3
            info.external_attr = (mode if mode is not None else stat.S_IFREG | 0o644) << 16
            z.writestr(info, data)


def patch(archive, old, new):
    path = os.path.join(HERE, archive)
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(old) >= 1, (archive, old)
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED


def main():
    make_payloads()
    zip_cmd("capitals.zip", {"MAIN.DBF": "main.dbf", "CONT.DBF": "cont.dbf", "TOLVA.INI": "tolva.ini"})
    zip_cmd("subdir.zip", {"old/main.dbf": "main.dbf", "old/georae.dbf": "georae.dbf"})
    zip_cmd("none.zip", {"readme.txt": "tolva.ini", "photo.jpg": "other.bin"})
    py_zip("domain.zip", [("domain.dbf", "other.bin", D, None), ("main.dbf.bak", "other.bin", D, None)])
    py_zip("nsx.zip", [("prtformm.nsx", "prtformm.nsx", D, None), ("dmemo.nsx", "dmemo.nsx", D, None),
                       ("prtformm.dbf", "prtformm.dbf", D, None)])
    py_zip("mixed.zip", [("main.dbf", "main.dbf", S, None), ("cont.dbf", "cont.dbf", D, None),
                         ("type.dbf", "type.dbf", S, None), ("who.dbf", "who.dbf", D, None),
                         ("state.dbf", "state.dbf", D, None)])
    # Names that would form known names if nothing separated one from the next.
    py_zip("boundary.zip", [("ma", b"1", D, None), ("in.dbf", b"2", D, None), ("tolva.", b"3", D, None),
                            ("ini", b"4", D, None)])
    py_zip("duplicate.zip", [("old/main.dbf", "other.bin", D, None), ("main.dbf", "main.dbf", D, None)])

    # zip64: zipfile writes zip64 records once sizes pass its limit; lowering
    # the limit makes it write them (central extras and the zip64 end record)
    # for small files too.
    saved = zipfile.ZIP64_LIMIT
    zipfile.ZIP64_LIMIT = 100
    try:
        with zipfile.ZipFile(out("zip64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name in ("main.dbf", "tong.dbf"):
                with z.open(name, "w", force_zip64=True) as f:
                    f.write(payload(name))
    finally:
        zipfile.ZIP64_LIMIT = saved

    # Bytes in front of and behind an archive.
    py_zip("plain.zip", [("main.dbf", "main.dbf", D, None), ("cont.dbf", "cont.dbf", D, None)])
    with open(os.path.join(HERE, "plain.zip"), "rb") as f:
        plain = f.read()
    with open(out("prefix.zip"), "wb") as f:
        f.write(b"MZ-stub" * 100 + plain)
    with open(out("suffix.zip"), "wb") as f:
        f.write(plain + b"trailing bytes after the end record")
    with open(out("truncated.zip"), "wb") as f:
        f.write(plain[: len(plain) * 6 // 10])
    with open(out("notzip.zip"), "wb") as f:
        f.write(b"This is a text file, not an archive.\n" * 20)
    # A self-extractor style archive: a stub in front, offsets adjusted by `zip -A`.
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copyfile(os.path.join(PAYLOAD, "tong.dbf"), os.path.join(tmp, "tong.dbf"))
        inner = os.path.join(tmp, "inner.zip")
        subprocess.run(["zip", "-q", "-X", inner, "tong.dbf"], cwd=tmp, check=True)
        with open(inner, "rb") as f:
            data = f.read()
        with open(out("sfx.zip"), "wb") as f:
            f.write(b"#!stub\n" * 40 + data)
        subprocess.run(["zip", "-q", "-A", out_keep("sfx.zip")], check=True)

    # A stored entry with one data byte flipped, and a deflated entry whose CRC
    # fields (local and central) are wrong; cont.dbf stays good in both.
    main = payload("main.dbf")
    py_zip("badcrc-stored.zip", [("main.dbf", main, S, None), ("cont.dbf", "cont.dbf", D, None)])
    flip = bytes([main[3000] ^ 0xFF])
    patch("badcrc-stored.zip", main[2990:3010], main[2990:3000] + flip + main[3001:3010])
    py_zip("badcrc-deflated.zip", [("main.dbf", main, D, None), ("cont.dbf", "cont.dbf", D, None)])
    crc = zipfile.crc32(main).to_bytes(4, "little")
    patch("badcrc-deflated.zip", crc, bytes(b ^ 0x5A for b in crc))

    py_zip("traversal.zip", [("../main.dbf", "main.dbf", D, None), ("/abs/cont.dbf", "cont.dbf", D, None),
                             ("..\\georae.dbf", "georae.dbf", D, None), ("C:\\x\\who.dbf", "who.dbf", D, None),
                             ("C:tong.dbf", "tong.dbf", D, None)])
    py_zip("symlink.zip", [("main.dbf", b"../outside.txt", S, stat.S_IFLNK | 0o777),
                           ("cont.dbf", b"", S, stat.S_IFCHR | 0o666),
                           ("who.dbf", "who.dbf", D, None)])

    zip_cmd("encrypted.zip", {"main.dbf": "main.dbf"}, extra_args=["-P", "secret"])
    # A split archive: split.z01 ... and split.zip, the last volume.
    for old in os.listdir(HERE):
        if old.startswith("split.z"):
            os.remove(os.path.join(HERE, old))
    zip_cmd("split.zip", {"noise.bin": "noise.bin", "main.dbf": "main.dbf"}, extra_args=["-s", "64k"])

    # Names in code page 949 without the UTF-8 flag: written with ASCII
    # placeholders of the same length, then the bytes are put in place.
    py_zip("cp949.zip", [("XXXXXXXX/main.dbf", "main.dbf", D, None), ("YYYYYY.txt", "other.bin", D, None)])
    patch("cp949.zip", b"XXXXXXXX/", "백업자료/".encode("cp949"))
    patch("cp949.zip", b"YYYYYY.txt", "가계부.txt".encode("cp949"))
    os.remove(os.path.join(HERE, "plain.zip"))


def out_keep(name):
    return os.path.join(HERE, name)


if __name__ == "__main__":
    main()
