#!/usr/bin/env python3
"""Tests of cdx_check.py: every reference table/index pair passes, and damaged
copies fail with a message that names the fault.

Usage: cdx_check_test.py <fixtures/xbase folder>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "cdx_check.py")
PAIRS = ["ledger-small", "ledger-large", "ledger-inc", "georae", "tong", "keys", "wide"]


def run(dbf, cdx):
    p = subprocess.run([sys.executable, CHECKER, dbf, cdx], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def flip_key_byte(dbf, cdx):
    # Last stored key byte of GEORAE's first leaf (tag header 0x1200, leaves after it).
    data = open(cdx, "rb").read()
    root = struct.unpack_from("<I", data, 0x1200)[0]
    child = struct.unpack_from(">I", data, root + 12 + 38 + 4)[0]
    patch(cdx, child + 511, bytes([data[child + 511] ^ 0x01]))
    return "tag GEORAE"


def break_sibling_link(dbf, cdx):
    patch(cdx, 0xA00 + 8, struct.pack("<I", 0x1000))  # GDATE's first leaf skips a leaf
    return "sibling links"


def add_unindexed_record(dbf, cdx):
    data = bytearray(open(dbf, "rb").read())
    count, header_len, rec_len = struct.unpack_from("<IHH", data, 4)
    record = data[header_len:header_len + rec_len]
    end = header_len + count * rec_len
    data[end:end] = record
    struct.pack_into("<I", data, 4, count + 1)
    open(dbf, "wb").write(data)
    return "record %d is missing" % (count + 1)


def change_interior_key(dbf, cdx):
    patch(cdx, 0xE00 + 12, b"\x7f")  # GDATE root's first entry no longer matches its child
    return "parent entry"


def truncate(dbf, cdx):
    with open(cdx, "r+b") as f:
        f.truncate(os.path.getsize(cdx) - 100)
    return "whole number of pages"


def page_twice(dbf, cdx):
    data = open(cdx, "rb").read()
    # GDATE root's second child points at its first child.
    first = data[0xE00 + 12 + 12:0xE00 + 12 + 16]
    patch(cdx, 0xE00 + 12 + 16 + 12, first)
    return "0x"


DAMAGES = [flip_key_byte, break_sibling_link, add_unindexed_record, change_interior_key,
           truncate, page_twice]


def main(argv):
    fixtures = argv[1]
    failures = 0
    for stem in PAIRS:
        code, out = run(os.path.join(fixtures, stem + ".dbf"), os.path.join(fixtures, stem + ".cdx"))
        if code != 0 or "OK" not in out:
            print("%s should pass: %s" % (stem, out.strip()))
            failures += 1
    for damage in DAMAGES:
        tmp = tempfile.mkdtemp()
        try:
            dbf = os.path.join(tmp, "ledger-small.dbf")
            cdx = os.path.join(tmp, "ledger-small.cdx")
            shutil.copy(os.path.join(fixtures, "ledger-small.dbf"), dbf)
            shutil.copy(os.path.join(fixtures, "ledger-small.cdx"), cdx)
            expect = damage(dbf, cdx)
            code, out = run(dbf, cdx)
            if code == 0 or "OK" in out.split() or expect not in out:
                print("%s should fail mentioning %r: %s" % (damage.__name__, expect, out.strip()))
                failures += 1
            else:
                print("%s: %s" % (damage.__name__, out.strip()))
        finally:
            shutil.rmtree(tmp)
    print("FAILED" if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
