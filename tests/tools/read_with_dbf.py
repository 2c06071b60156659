#!/usr/bin/env python3
"""Reads every record of a table with python3-dbf, an independent reader, and
fails when the table does not open or a record does not decode.

Usage: read_with_dbf.py <table.dbf> [<expected.txt>]
With expected.txt (one line per record, fields separated by '|', deleted
records prefixed with '*') it also fails unless every record and field agrees.
Prints "OK <n> records" on success.
"""
import sys

import dbf


def row_text(record):
    values = []
    for value in record:
        if isinstance(value, str):
            values.append(value.rstrip())
        elif value is None:
            values.append("")
        elif isinstance(value, float) and value == int(value):
            values.append(str(int(value)))
        else:
            values.append(str(value))
    prefix = "*" if dbf.is_deleted(record) else ""
    return prefix + "|".join(values)


def main():
    table = dbf.Table(sys.argv[1], codepage="cp949")
    table.open(dbf.READ_ONLY)
    try:
        rows = []
        for record in table:
            for name in table.field_names:
                record[name]
            rows.append(row_text(record))
    finally:
        table.close()
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as f:
            expected = [line.rstrip("\n") for line in f]
        if rows != expected:
            print("read:     %r\nexpected: %r" % (rows, expected))
            return 1
    print("OK %d records" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
