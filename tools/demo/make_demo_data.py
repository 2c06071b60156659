#!/usr/bin/env python3
"""Lays out a demo data directory: a household ledger main.dbf with Korean text
in code page 949 and a handful of damaged records, plus the auxiliary tables
cont.dbf and tong.dbf, written byte by byte in the FoxPro 2.x table format.

usage: make_demo_data.py <directory> [record count]
"""
import datetime
import os
import random
import struct
import sys

LEDGER = [("GDATE", "D", 8, 0), ("GEORAE", "C", 30, 0), ("TYPE", "C", 30, 0),
          ("CONT", "C", 40, 0), ("STATE", "C", 30, 0), ("WHO", "C", 30, 0),
          ("MIN", "N", 15, 0), ("MOUT", "N", 15, 0)]
CONT = [("CONT", "C", 40, 0), ("TYPE", "C", 30, 0), ("CODE", "C", 5, 0), ("CHCK", "C", 1, 0)]
TONG = [("CODE", "C", 54, 0), ("TIN", "N", 15, 0), ("TOUT", "N", 15, 0), ("TREST", "N", 15, 0)]

GEORAE = ["스타벅스", "이마트", "GS25", "국민은행", "KT", "Netflix", "동네약국", "김밥천국"]
TYPES = [("식비", "O"), ("교통비", "O"), ("급여", "I"), ("통신비", "O"), ("의료비", "O"), ("이자", "I")]
CONTS = {"식비": ["커피", "점심", "장보기"], "교통비": ["버스", "택시"], "급여": ["월급"],
         "통신비": ["휴대폰", "인터넷"], "의료비": ["약값"], "이자": ["예금이자"]}
STATES = ["현금", "카드", "계좌이체"]
WHO = ["아빠", "엄마", "Kim", "lee"]


def field_bytes(value, ftype, width):
    if ftype == "C":
        raw = value.encode("cp949") if isinstance(value, str) else value
        return raw[:width].ljust(width, b" ")
    if ftype == "N":
        return (b" " * width if value is None else str(value).encode().rjust(width)[:width])
    if ftype == "D":
        return value.encode() if value else b" " * 8
    raise ValueError(ftype)


def write_table(path, fields, records):
    today = datetime.date.today()
    record_len = 1 + sum(f[2] for f in fields)
    header_len = 32 + 32 * len(fields) + 2
    out = bytearray(struct.pack("<B3BIHH20x", 0x03, today.year - 1900, today.month, today.day,
                                len(records), header_len, record_len))
    offset = 1
    for name, ftype, width, dec in fields:
        out += struct.pack("<11sBIBB14x", name.encode(), ord(ftype), offset, width, dec)
        offset += width
    out += b"\x0d\x00"
    for flag, values in records:
        rec = bytearray(flag)
        for (name, ftype, width, _), v in zip(fields, values):
            rec += v if isinstance(v, (bytes, bytearray)) and len(v) == width and ftype != "C" \
                else field_bytes(v, ftype, width)
        assert len(rec) == record_len
        out += rec
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def ledger_records(count, rng):
    start = datetime.date(2024, 1, 1)
    records = []
    for i in range(count):
        t, io = rng.choice(TYPES)
        amount = rng.randrange(1000, 200000, 100)
        day = start + datetime.timedelta(days=rng.randrange(0, 700))
        values = [day.strftime("%Y%m%d"), rng.choice(GEORAE), t, rng.choice(CONTS[t]),
                  rng.choice(STATES), rng.choice(WHO),
                  amount if io == "I" else 0, 0 if io == "I" else amount]
        records.append([b"*" if i % 97 == 5 else b" ", values])
    # The damage the repair is for: a bad flag, a non-date, a control byte in a
    # text, a comma in an amount, and 29 February of a common year.
    if count >= 10:
        records[1][0] = b"\x00"
        records[3][1][0] = "2024ab01"
        records[4][1][1] = "동네\r약국".encode("cp949")
        records[6][1][6] = b"        1,000,0"
        records[8][1][0] = "20230229"
    return records


def main():
    directory = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    os.makedirs(os.path.join(directory, "backup"), exist_ok=True)
    rng = random.Random(20261215)
    write_table(os.path.join(directory, "main.dbf"), LEDGER, ledger_records(count, rng))
    write_table(os.path.join(directory, "cont.dbf"), CONT, [])
    write_table(os.path.join(directory, "tong.dbf"), TONG, [])
    print(f"demo data directory: {directory} ({count} ledger records)")


if __name__ == "__main__":
    main()
