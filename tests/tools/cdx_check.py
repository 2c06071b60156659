#!/usr/bin/env python3
"""Independent structural checker for a DBF table and its compound index (.cdx).

Usage: cdx_check.py <table.dbf> <index.cdx>

Parses both files itself and verifies every tag: file size in whole 512-byte
pages, the directory and tag headers, every pointer in range, no page reached
twice, all leaves at one depth, doubly linked levels ending in -1, leaf
encoding (masks and bit widths, free-space field, duplicate/trailing counts
rebuilt the way a writer must produce them), interior entries equal to the last
entry of their child, strictly increasing (key, record) along the leaves, and
that every table record (deleted ones included) is indexed exactly once with
the key its expression gives. Prints OK and exits 0, else names the fault (and
the page) and exits 1. Standard library only.
"""
import re
import struct
import sys

PAGE = 512
NONE = 0xFFFFFFFF


class Fault(Exception):
    pass


# ---------------------------------------------------------------- DBF

def read_dbf(path):
    data = open(path, "rb").read()
    if len(data) < 32:
        raise Fault("table too short: %s" % path)
    count, header_len, rec_len = struct.unpack_from("<IHH", data, 4)
    fields, pos, offset = [], 32, 1
    while pos + 32 <= header_len and data[pos] != 0x0D:
        name = data[pos:pos + 11].split(b"\0")[0].decode("ascii", "replace").upper()
        ftype = chr(data[pos + 11])
        length, decimals = data[pos + 16], data[pos + 17]
        fields.append((name, ftype, offset, length, decimals))
        offset += length
        pos += 32
    records = []
    for i in range(count):
        start = header_len + i * rec_len
        raw = data[start:start + rec_len]
        if len(raw) < rec_len:
            raise Fault("table ends inside record %d" % (i + 1))
        records.append(raw)
    return data[0], fields, records


def julian(text):
    text = text.strip()
    if not text:
        return 0
    y, m, d = int(text[0:4]), int(text[4:6]), int(text[6:8])
    a = (14 - m) // 12
    yy, mm = y + 4800 - a, m + 12 * a - 3
    return d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045


def numeric_key(value):
    if value == 0:
        value = 0.0
    bits = struct.unpack(">Q", struct.pack(">d", value))[0]
    bits = (~bits & 0xFFFFFFFFFFFFFFFF) if bits >> 63 else bits | (1 << 63)
    return struct.pack(">Q", bits)


# ---------------------------------------------------------------- expressions
# The subset index keys use: field names (any case), '+' concatenation,
# unary '-' on numbers, dtos(), upper(), trim()/rtrim(), ltrim(), alltrim().

class Expr:
    def __init__(self, text, fields):
        self.fields = {f[0]: f for f in fields}
        self.tokens = re.findall(r"[A-Za-z_][A-Za-z_0-9]*|\(|\)|\+|-|\S", text)
        self.pos = 0
        self.tree = self.sum()
        if self.pos != len(self.tokens):
            raise Fault("unsupported key expression: %s" % text)

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def take(self, want=None):
        tok = self.peek()
        if tok is None or (want and tok != want):
            raise Fault("unsupported key expression near %r" % tok)
        self.pos += 1
        return tok

    def sum(self):
        node = self.unary()
        while self.peek() == "+":
            self.take()
            node = ("+", node, self.unary())
        return node

    def unary(self):
        if self.peek() == "-":
            self.take()
            return ("neg", self.unary())
        tok = self.take()
        if tok == "(":
            node = self.sum()
            self.take(")")
            return node
        if self.peek() == "(":
            self.take()
            arg = self.sum()
            self.take(")")
            fn = tok.lower()
            if fn not in ("dtos", "upper", "trim", "rtrim", "ltrim", "alltrim"):
                raise Fault("unsupported function %s()" % tok)
            return (fn, arg)
        if tok.upper() not in self.fields:
            raise Fault("unknown field %s" % tok)
        return ("field", tok.upper())

    def value(self, record, node=None):
        """Returns (type, value): ('C', bytes), ('D', text YYYYMMDD), ('N', float)."""
        node = node or self.tree
        kind = node[0]
        if kind == "field":
            name, ftype, off, length, _ = self.fields[node[1]]
            raw = record[off:off + length]
            if ftype == "D":
                return "D", raw.decode("latin-1")
            if ftype in ("N", "F"):
                text = raw.decode("latin-1").strip()
                try:
                    return "N", float(text) if text else 0.0
                except ValueError:
                    return "N", 0.0
            if ftype == "L":
                return "C", b"T" if raw in (b"T", b"t", b"Y", b"y") else b"F"
            return "C", raw
        if kind == "neg":
            t, v = self.value(record, node[1])
            if t != "N":
                raise Fault("unary minus on a non-number")
            return "N", -v
        if kind == "+":
            lt, lv = self.value(record, node[1])
            rt, rv = self.value(record, node[2])
            if lt == rt == "N":
                return "N", lv + rv
            if lt == rt == "C":
                return "C", lv + rv
            raise Fault("'+' on mixed types")
        t, v = self.value(record, node[1])
        if kind == "dtos":
            if t != "D":
                raise Fault("dtos() of a non-date")
            return "C", v.encode("latin-1") if v.strip() else b" " * 8
        if t != "C":
            raise Fault("%s() of a non-string" % kind)
        if kind == "upper":
            return "C", bytes(c - 32 if 97 <= c <= 122 else c for c in v)
        if kind in ("trim", "rtrim"):
            return "C", v.rstrip(b" ")
        if kind == "ltrim":
            return "C", v.lstrip(b" ")
        return "C", v.strip(b" ")

    def key(self, record, key_len):
        t, v = self.value(record)
        if t == "D":
            return numeric_key(float(julian(v))), 0
        if t == "N":
            return numeric_key(v), 0
        return (v + b" " * key_len)[:key_len], 0x20


FOR_RE = re.compile(r"^\s*([A-Za-z_]\w*)\s*(>=|<=|<>|!=|==|=|>|<)\s*(-?\d+(?:\.\d+)?)\s*$")


def for_filter(text, fields):
    """A predicate for the FOR forms supported (field op number), or None."""
    m = FOR_RE.match(text)
    if not m:
        return None
    expr = Expr(m.group(1), fields)
    op, number = m.group(2), float(m.group(3))
    ops = {">": lambda a: a > number, "<": lambda a: a < number, ">=": lambda a: a >= number,
           "<=": lambda a: a <= number, "=": lambda a: a == number, "==": lambda a: a == number,
           "<>": lambda a: a != number, "!=": lambda a: a != number}

    def pred(record):
        t, v = expr.value(record)
        if t != "N":
            raise Fault("FOR compares a non-number")
        return ops[op](v)
    return pred


# ---------------------------------------------------------------- CDX

class Index:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.size = len(self.data)
        if self.size % PAGE or self.size < 3 * PAGE:
            raise Fault("index size %d is not a whole number of pages" % self.size)
        self.used = {}

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def check_page(self, off, what):
        if off == NONE or off % PAGE or off + PAGE > self.size:
            raise Fault("%s points outside the file: 0x%X" % (what, off))

    def claim(self, off, owner):
        if off in self.used:
            raise Fault("page 0x%X reached twice (%s and %s)" % (off, self.used[off], owner))
        self.used[off] = owner

    def header(self, off, name):
        self.check_page(off, name + " header")
        self.check_page(off + PAGE, name + " header")
        self.claim(off, name + " header")
        self.claim(off + PAGE, name + " header")
        d = self.data
        root, _free, _cnt, key_len, options, sig = struct.unpack_from("<IIIHBB", d, off)
        desc, for_pos, for_len, key_pos, key_size = struct.unpack_from("<HHHHH", d, off + 502)
        where = "%s header at 0x%X" % (name, off)
        if not 1 <= key_len <= 240:
            raise Fault("%s: key length %d out of range" % (where, key_len))
        if sig != 0x01:
            raise Fault("%s: signature 0x%02X" % (where, sig))
        if options & 0x60 != 0x60:
            raise Fault("%s: options 0x%02X lack compact/compound" % (where, options))
        if key_size < 1 or key_pos + key_size > 512 or for_len < 1 or for_pos + for_len > 512:
            raise Fault("%s: expression pool fields out of range" % where)
        pool = d[off + 512:off + 1024]
        key_expr = pool[key_pos:key_pos + key_size].split(b"\0")[0].decode("latin-1")
        for_expr = pool[for_pos:for_pos + for_len].split(b"\0")[0].decode("latin-1")
        if bool(options & 0x08) != bool(for_expr):
            raise Fault("%s: FOR bit and FOR expression disagree" % where)
        self.check_page(root, where + " root")
        return dict(root=root, key_len=key_len, options=options, descending=desc,
                    key_expr=key_expr, for_expr=for_expr)

    def leaf(self, off, key_len, pad, where):
        d = self.data
        n = self.u16(off + 2)
        free = self.u16(off + 12)
        rec_mask = self.u32(off + 14)
        dup_mask, trl_mask, rec_bits, dup_bits, trl_bits, size = d[off + 18:off + 24]
        if size < 1 or size > 8 or rec_bits + dup_bits + trl_bits != 8 * size:
            raise Fault("%s: entry widths %d/%d/%d in %d bytes" % (where, rec_bits, dup_bits, trl_bits, size))
        if rec_mask != min((1 << rec_bits) - 1, NONE) or dup_mask != (1 << dup_bits) - 1 \
                or trl_mask != (1 << trl_bits) - 1:
            raise Fault("%s: masks do not match the bit widths" % where)
        bits_needed = key_len.bit_length()
        if dup_bits < bits_needed or trl_bits < bits_needed:
            raise Fault("%s: dup/trail bits too narrow for key length %d" % (where, key_len))
        if 24 + n * size > PAGE:
            raise Fault("%s: %d entries do not fit the page" % (where, n))
        entries, end, prev = [], PAGE, None
        for i in range(n):
            v = int.from_bytes(d[off + 24 + i * size:off + 24 + (i + 1) * size], "little")
            rec = v & rec_mask
            dup = (v >> rec_bits) & dup_mask
            trail = (v >> (rec_bits + dup_bits)) & trl_mask
            if i == 0:
                dup = 0
            if dup + trail > key_len:
                raise Fault("%s: entry %d counts exceed the key length" % (where, i))
            stored = key_len - dup - trail
            end -= stored
            if end < 24 + n * size:
                raise Fault("%s: key bytes overlap the entries" % where)
            key = (prev[:dup] if dup else b"") + d[off + end:off + end + stored] + bytes([pad]) * trail
            # The writer's rule: trail maximal, dup = min(common prefix, L - trail).
            want_trail = key_len - len(key.rstrip(bytes([pad])))
            if trail != want_trail:
                raise Fault("%s: entry %d trail %d, expected %d" % (where, i, trail, want_trail))
            if i > 0:
                common = 0
                while common < key_len and prev[common] == key[common]:
                    common += 1
                if dup != min(common, key_len - trail):
                    raise Fault("%s: entry %d dup %d, expected %d" % (where, i, dup, min(common, key_len - trail)))
            entries.append((key, rec))
            prev = key
        if free != end - (24 + n * size):
            raise Fault("%s: free-space field %d, expected %d" % (where, free, end - (24 + n * size)))
        if any(d[off + 24 + n * size:off + end]):
            raise Fault("%s: bytes between entries and keys are not zero" % where)
        return entries

    def tree(self, name, root, key_len, pad):
        """Returns the (key, recno) entries along the leaf chain."""
        level, parents, out, depth = [root], None, [], 0
        cap = (PAGE - 12) // (key_len + 8)
        while level:
            depth += 1
            nxt, nxt_parents, leaf_level = [], [], None
            for i, off in enumerate(level):
                where = "tag %s page 0x%X" % (name, off)
                self.check_page(off, where)
                self.claim(off, "tag " + name)
                attr, n, left, right = struct.unpack_from("<HHII", self.data, off)
                if attr > 3:
                    raise Fault("%s: attributes %d" % (where, attr))
                if bool(attr & 1) != (depth == 1):
                    raise Fault("%s: root bit wrong" % where)
                is_leaf = bool(attr & 2)
                if leaf_level is None:
                    leaf_level = is_leaf
                elif leaf_level != is_leaf:
                    raise Fault("%s: leaves at different depths" % where)
                want_left = level[i - 1] if i else NONE
                want_right = level[i + 1] if i + 1 < len(level) else NONE
                if left != want_left or right != want_right:
                    raise Fault("%s: sibling links 0x%X/0x%X, expected 0x%X/0x%X"
                                % (where, left, right, want_left, want_right))
                if is_leaf:
                    entries = self.leaf(off, key_len, pad, where)
                else:
                    if not 1 <= n <= cap:
                        raise Fault("%s: %d interior entries (1..%d allowed)" % (where, n, cap))
                    entries = []
                    for k in range(n):
                        e = off + 12 + k * (key_len + 8)
                        key = self.data[e:e + key_len]
                        rec, child = struct.unpack_from(">II", self.data, e + key_len)
                        self.check_page(child, where + " child")
                        entries.append((key, rec))
                        nxt.append(child)
                        nxt_parents.append((key, rec))
                if depth > 1 and not entries:
                    raise Fault("%s: empty non-root node" % where)
                if parents is not None and entries[-1] != parents[i]:
                    raise Fault("%s: parent entry is not this node's last key" % where)
                if is_leaf:
                    for e in entries:
                        if out and out[-1] >= e:
                            raise Fault("%s: (key, record) not strictly increasing" % where)
                        out.append(e)
            if leaf_level and nxt:
                raise Fault("tag %s: nodes below the leaf level" % name)
            level, parents = nxt, nxt_parents
            if depth > 64:
                raise Fault("tag %s: tree too deep" % name)
        return out


def check(dbf_path, cdx_path):
    version, fields, records = read_dbf(dbf_path)
    idx = Index(cdx_path)
    notes = []
    directory = idx.header(0, "directory")
    if directory["key_len"] != 10 or not directory["options"] & 0x80:
        raise Fault("directory header: key length %d, options 0x%02X"
                    % (directory["key_len"], directory["options"]))
    tags = idx.tree("(directory)", directory["root"], 10, 0x20)
    seen_names = set()
    for key, header_off in tags:
        name = key.rstrip(b" ").decode("latin-1")
        if name in seen_names:
            raise Fault("directory names tag %s twice" % name)
        seen_names.add(name)
        h = idx.header(header_off, "tag " + name)
        expr = Expr(h["key_expr"], fields)
        blank = bytes([0x20]) * (1 + sum(f[3] for f in fields))
        _, pad = expr.key(blank, h["key_len"])
        stored = idx.tree(name, h["root"], h["key_len"], pad)
        if version in (0x06, 0x86):
            notes.append("%s: encrypted table, records not compared" % name)
            continue
        want = []
        pred = None
        if h["for_expr"]:
            pred = for_filter(h["for_expr"], fields)
            if pred is None:
                notes.append("%s: FOR %r unsupported, records not compared" % (name, h["for_expr"]))
                continue
        for recno, raw in enumerate(records, 1):
            if pred and not pred(raw):
                continue
            key, _ = expr.key(raw, h["key_len"])
            want.append((key, recno))
        want.sort()
        if h["options"] & 0x01:
            unique, last = [], None
            for key, rec in want:
                if key != last:
                    unique.append((key, rec))
                last = key
            want = unique
        if stored != want:
            have = set(stored)
            wanted = set(want)
            missing = sorted(wanted - have)[:1]
            extra = sorted(have - wanted)[:1]
            detail = ("record %d is missing (key %s)" % (missing[0][1], missing[0][0].hex())) if missing \
                else ("record %d has a key its expression does not give (%s)" % (extra[0][1], extra[0][0].hex())) \
                if extra else "entries differ"
            raise Fault("tag %s: %s" % (name, detail))
    # Free-page list: each page once, within the file, not in use.
    free = idx.u32(4)
    while free not in (0, NONE):
        idx.check_page(free, "free list")
        idx.claim(free, "free list")
        free = idx.u32(free)
    return notes


def main(argv):
    if len(argv) != 3:
        print("usage: cdx_check.py <table.dbf> <index.cdx>", file=sys.stderr)
        return 2
    try:
        notes = check(argv[1], argv[2])
    except Fault as e:
        print("FAIL: %s" % e)
        return 1
    except OSError as e:
        print("FAIL: %s" % e)
        return 1
    for note in notes:
        print("note: " + note)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
