#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/ from
the test data under tests/testdata, plus hand-made inputs with hostile numbers
(a table claiming 4 billion records, more descriptors than the header holds, an
index page past the end of the file, a ZIP entry claiming 4 GB), and the
hand-made reproducers of faults that were fixed ("finding-" names). Inputs the
fuzzer itself found are kept beside them under other "finding-" names; the
script leaves those alone."""
import os
import struct
import zipfile
import io

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "testdata")
CORPUS = os.path.join(HERE, "corpus")


def read(*parts):
    with open(os.path.join(DATA, *parts), "rb") as f:
        return f.read()


def put(target, name, data):
    assert len(data) <= 64 * 1024, (target, name, len(data))
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def with_count(dbf, count):
    return dbf[:4] + struct.pack("<I", count) + dbf[8:]


def with_header_len(dbf, n):
    return dbf[:8] + struct.pack("<H", n) + dbf[10:]


ledger = read("fixtures", "xbase", "ledger-small.dbf")
encrypted = read("fixtures", "crypt", "ledger-ascii.dbf")
georae = read("fixtures", "xbase", "georae.dbf")

# A table whose header claims 4 billion records; descriptors running past a
# header length of 65535 with no terminator.
huge_count = with_count(georae, 0xFFFFFFFF)
no_terminator = with_header_len(georae[:32] + georae[32:64] * 40, 0xFFFF)

# ---- ledger scan
put("ledger_scan", "ledger-small.dbf", ledger)
put("ledger_scan", "ledger-encrypted.dbf", encrypted)
put("ledger_scan", "ledger-cut.dbf", ledger[:4000])
put("ledger_scan", "ledger-huge-count.dbf", with_count(ledger, 0xFFFFFFFF)[:6000])
put("ledger_scan", "ledger-no-terminator.dbf",
    with_header_len(ledger[:32] + ledger[32:64] * 60 + ledger[2000:4000], 0xFFFF))
put("ledger_scan", "georae.dbf", georae)
put("ledger_scan", "tong.dbf", read("fixtures", "xbase", "tong.dbf"))
# Header damage of the target's built-in clean ledger: (offset low, offset
# high, value) twice. A header length of 289, and GDATE 38 wide with MIN
# renamed.
put("ledger_scan", "header-length-289", bytes([8, 0, 0x21, 9, 0, 0x01]))
put("ledger_scan", "gdate-38-min-renamed", bytes([48, 0, 38, 224, 0, ord("c")]))

# ---- table and index: 4-byte table length, table, index
def pair(dbf, cdx):
    return struct.pack("<I", len(dbf)) + dbf + cdx

for stem in ("georae", "keys", "tong", "wide"):
    dbf = read("fixtures", "xbase", stem + ".dbf")
    cdx = read("fixtures", "xbase", stem + ".cdx")
    put("table", stem, pair(dbf, cdx))
georae_cdx = read("fixtures", "xbase", "georae.cdx")
put("table", "huge-count", pair(huge_count, georae_cdx))
put("table", "no-terminator", pair(no_terminator, georae_cdx))
# The tag's root and the free-list head past the end of the index.
past = bytearray(georae_cdx)
struct.pack_into("<I", past, 0x600, 0x7FFFFE00)
put("table", "root-past-end", pair(georae, bytes(past)))
past = bytearray(georae_cdx)
struct.pack_into("<I", past, 4, 0x7FFFFE00)
put("table", "free-head-past-end", pair(georae, bytes(past)))

# ---- zip
for name in sorted(os.listdir(os.path.join(DATA, "zip"))):
    if name.endswith(".zip") and name != "split.zip":
        put("zip", name, read("zip", name))


def claims_4gb():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("main.dbf", b"x" * 100)
    b = bytearray(buf.getvalue())
    local = b.find(b"PK\x03\x04")
    central = b.find(b"PK\x01\x02")
    struct.pack_into("<I", b, local + 18, 0xFFFFFFF0)    # compressed size
    struct.pack_into("<I", b, local + 22, 0xFFFFFFF0)    # uncompressed size
    struct.pack_into("<I", b, central + 20, 0xFFFFFFF0)
    struct.pack_into("<I", b, central + 24, 0xFFFFFFF0)
    return bytes(b)

put("zip", "claims-4gb.zip", claims_4gb())

# ---- expressions
for i, text in enumerate([
        "georae+dtos(gdate)", "type+cont+dtos(gdate)", "gdate", "upper(name)+lower(wide)",
        "str(amount,10,2)", "iif(ok, name, 'x')", "substr(wide,3,5)+left(name,2)+right(name,3)",
        "ctod('2024.02.29')+30", "val('12.5')+amount*2-rate/3%7", "deleted() .or. recno()>5",
        "!empty(trim(name)) .and. len(alltrim(wide))#0", "at('a',name)+len(space(4))",
        "stod('20240229')-gdate", "chr(65)$rtrim(ltrim(name))", "name=='x' .and. name!='y'"]):
    put("expr", "%02d" % i, text.encode())

# ---- cipher
for name in ("ledger-ascii.dbf", "ledger-korean.dbf", "ledger-short.dbf", "ledger-plain.dbf"):
    put("cipher", name, read("fixtures", "crypt", name))
put("cipher", "encrypted-huge-count.dbf", with_count(encrypted, 0xFFFFFFFF)[:3000])
put("cipher", "encrypted-cut.dbf", encrypted[:3000])

# ---- safety copy: level byte, then (2-byte length, bytes) per table
def parts(level, *files):
    out = bytes([level])
    for f in files:
        out += struct.pack("<H", len(f)) + f
    return out

payload = lambda n: read("zip", "payload", n)
put("safety_copy", "three-stored", parts(0, payload("main.dbf"), payload("georae.dbf"), payload("type.dbf")))
put("safety_copy", "all-deflated", parts(1, payload("main.dbf"), payload("georae.dbf"), payload("type.dbf"),
                                        payload("cont.dbf"), payload("state.dbf"), payload("who.dbf"),
                                        payload("tong.dbf")))
put("safety_copy", "noise", parts(2, payload("noise.bin")[:20000], b""))
# The level byte's growth (level + 3 * growth): the ledger's part repeated past
# 1 MiB (several deflate blocks, sampled), grown into noise (sampled, stored),
# and half of each.
put("safety_copy", "grown-repeated", parts(1 + 3 * 1, payload("main.dbf")[:900], payload("georae.dbf")))
put("safety_copy", "grown-noise", parts(2 + 3 * 2, payload("main.dbf"), payload("type.dbf")))
put("safety_copy", "grown-half-noise", parts(1 + 3 * 3, payload("main.dbf")[:5000]))


# ---- record layout: options byte (1 a 289-byte header, 2 encrypted, 4 the key
# not known), the header's count, then the bytes after the header; the records
# of the small ledger and of the encrypted one, damaged as disks and copies
# damage them.
def layout_input(options, count, body):
    return bytes([options]) + struct.pack("<I", count) + body


def records_of(dbf, n):
    header_len, record_len = struct.unpack_from("<HH", dbf, 8)
    return dbf[header_len:header_len + n * record_len]


plain_records = records_of(ledger, 30)
encrypted_records = records_of(encrypted, 30)


def doubled(body, at, n):
    return body[:at] + body[at:at + n] + body[at:]


def lost(body, at, n):
    return body[:at] + body[at + n:]


def zeroed(body, at, n):
    return body[:at] + bytes(n) + body[at + n:]


end = b"\x1a"
put("layout", "sound", layout_input(0, 30, plain_records + end))
put("layout", "sound-header-289", layout_input(1, 30, plain_records + end))
put("layout", "doubled-byte", layout_input(0, 30, doubled(plain_records, 12 * 199 + 57, 1) + end))
put("layout", "lost-byte", layout_input(0, 30, lost(plain_records, 7 * 199 + 140, 1) + end))
put("layout", "two-shifts", layout_input(
    0, 30, lost(doubled(plain_records, 20 * 199 + 30, 2), 5 * 199 + 90, 1) + end))
# A 512-byte sector of the file zeroed (the body starts at byte 290).
put("layout", "zeroed-sector", layout_input(0, 30, zeroed(plain_records, 2048 - 290, 512) + end))
put("layout", "count-too-low", layout_input(0, 20, plain_records + end))
put("layout", "count-past-end", layout_input(0, 100, plain_records + end))
put("layout", "zeros-after-records", layout_input(0, 30, plain_records + bytes(3 * 199) + end))
put("layout", "text-after-records", layout_input(0, 30, plain_records + georae[-800:]))
put("layout", "cut-short", layout_input(0, 30, plain_records[:-77]))
put("layout", "encrypted", layout_input(2, 30, encrypted_records + end))
put("layout", "encrypted-doubled-byte", layout_input(
    2, 30, doubled(encrypted_records, 9 * 199 + 3, 1) + end))
put("layout", "encrypted-zeroed-sector", layout_input(
    2, 30, zeroed(encrypted_records, 1536 - 290, 512) + end))
put("layout", "encrypted-no-key", layout_input(6, 30, encrypted_records + end))

# ---- reproducers of faults found and fixed (kept with the seeds)
def leaf_keys(page, key_len, pad):
    n = struct.unpack_from("<H", page, 2)[0]
    rec_bits, dup_bits, trl_bits, size = page[20], page[21], page[22], page[23]
    keys, end, prev = [], 512, b""
    for i in range(n):
        v = int.from_bytes(page[24 + i * size:24 + (i + 1) * size], "little")
        rec = v & ((1 << rec_bits) - 1)
        dup = 0 if i == 0 else (v >> rec_bits) & ((1 << dup_bits) - 1)
        trail = (v >> (rec_bits + dup_bits)) & ((1 << trl_bits) - 1)
        stored = key_len - dup - trail
        end -= stored
        key = prev[:dup] + page[end:end + stored] + pad * trail
        keys.append((key, rec))
        prev = key
    return keys


def leaf_with_widths(page, key_len, pad, rec_bits, dup_bits, trl_bits, count):
    """The leaf re-encoded with 8-byte entries of the given widths, holding
    its first `count` keys stored whole (duplicate and trailing counts 0)."""
    keys = leaf_keys(page, key_len, pad)[:count]
    out = bytearray(512)
    out[0:12] = page[0:12]
    struct.pack_into("<H", out, 2, len(keys))
    struct.pack_into("<I", out, 14, 0xFFFFFFFF if rec_bits >= 32 else (1 << rec_bits) - 1)
    out[18], out[19] = (1 << dup_bits) - 1, (1 << trl_bits) - 1
    out[20:24] = bytes([rec_bits, dup_bits, trl_bits, 8])
    end = 512
    for i, (key, rec) in enumerate(keys):
        out[24 + 8 * i:32 + 8 * i] = rec.to_bytes(8, "little")
        end -= key_len
        out[end:end + key_len] = key
    struct.pack_into("<H", out, 12, end - 24 - 8 * len(keys))
    return bytes(out)


def georae_with_leaf(rec_bits, dup_bits, trl_bits):
    cdx = bytearray(georae_cdx)
    cdx[0xA00:0xC00] = leaf_with_widths(georae_cdx[0xA00:0xC00], 30, b" ",
                                        rec_bits, dup_bits, trl_bits, 10)
    return pair(georae, bytes(cdx))


# A leaf whose record field takes all 64 bits, and one whose record and
# duplicate fields fill the entry: decoding shifted a 64-bit value by 64.
put_finding = lambda target, name, data: open(
    os.path.join(CORPUS, target, "finding-" + name), "wb").write(data)
put_finding("table", "leaf-64-bit-record-field", georae_with_leaf(64, 0, 0))
put_finding("table", "leaf-fields-fill-64-bits", georae_with_leaf(56, 8, 0))


def georae_with_free_list(links):
    """georae's index with pages appended and chained into a free list:
    links[i] is the offset the i-th appended page names as the next one."""
    cdx = bytearray(georae_cdx)
    first = len(cdx)
    for _ in links:
        cdx += bytes(512)
    for i, link in enumerate(links):
        struct.pack_into("<I", cdx, first + 512 * i, link)
    struct.pack_into("<I", cdx, 4, first)
    return pair(georae, bytes(cdx))


# Free lists the appends take pages from: a page naming itself, two pages
# naming each other, a page naming the tag's root leaf (in use).
n0 = len(georae_cdx)
put_finding("table", "free-list-self-loop", georae_with_free_list([n0]))
put_finding("table", "free-list-two-page-loop", georae_with_free_list([n0 + 512, n0]))
put_finding("table", "free-list-names-page-in-use", georae_with_free_list([0xA00]))
