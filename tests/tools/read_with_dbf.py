#!/usr/bin/env python3
"""Reads every record of a table with python3-dbf, an independent reader, and
fails when the table does not open or a record does not decode."""
import sys

import dbf

table = dbf.Table(sys.argv[1], codepage="cp949")
table.open(dbf.READ_ONLY)
count = 0
for record in table:
    for name in table.field_names:
        record[name]
    count += 1
table.close()
print(f"OK {count} records")
