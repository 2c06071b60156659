#!/usr/bin/env python3
"""Reads a table written by our engine with an independent DBF reader
(python3-dbf) and compares it with the rows we expect.

Usage: read_with_dbf.py <table.dbf> <expected.txt>
expected.txt: one line per record, fields separated by '|', deleted records
prefixed with '*'. Exit 0 when every record and field agrees.
"""
import sys

import dbf


def main():
    table_path, expected_path = sys.argv[1], sys.argv[2]
    expected = [line.rstrip("\n") for line in open(expected_path, encoding="utf-8")]
    table = dbf.Table(table_path, codepage="cp949")
    table.open(dbf.READ_ONLY)
    try:
        rows = []
        for record in table:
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
            rows.append(prefix + "|".join(values))
    finally:
        table.close()
    if rows != expected:
        print("read:     %r\nexpected: %r" % (rows, expected))
        return 1
    print("OK %d records" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
