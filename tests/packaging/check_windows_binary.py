#!/usr/bin/env python3
"""Checks the Windows files we ship, as a user's Windows would see them.

For each executable or DLL given: exactly one version resource, ours (product
"PamiroV2 치료", a description, the version in VERSION, a copyright, its own
file name) and free of the words Windows takes for an installer; optionally
the manifest's requested execution level; and an import table that Windows 7
can satisfy: every DLL and every function on the allow-list, none of the
functions known to be newer or unwanted. Prints one line per fault and exits 1
when there is any.

  check_windows_binary.py --objdump <objdump> --allow <list> --version <x.y.z>
                          [--execution-level none|asInvoker] <file>...
"""
import argparse
import os
import re
import struct
import subprocess
import sys

PRODUCT = "PamiroV2 치료"
RT_VERSION = 16
RT_MANIFEST = 24

# Functions that must never be imported, with the reason. Most are newer than
# Windows 7 (the program would not start there); SetSystemTime is what a
# repair tool has no business calling, and security software flags it.
DENIED = {
    "SetSystemTime": "sets the clock",
    "SetLocalTime": "sets the clock",
    "GetSystemTimePreciseAsFileTime": "first in Windows 8",
    "CreateFile2": "first in Windows 8",
    "CopyFile2": "first in Windows 8",
    "GetOverlappedResultEx": "first in Windows 8",
    "WaitOnAddress": "first in Windows 8",
    "WakeByAddressSingle": "first in Windows 8",
    "WakeByAddressAll": "first in Windows 8",
    "GetCurrentThreadStackLimits": "first in Windows 8",
    "PrefetchVirtualMemory": "first in Windows 8",
    "SetProcessDpiAwareness": "first in Windows 8.1",
    "GetDpiForMonitor": "first in Windows 8.1",
    "GetDpiForWindow": "first in Windows 10",
    "GetDpiForSystem": "first in Windows 10",
    "SetProcessDpiAwarenessContext": "first in Windows 10",
    "SetThreadDpiAwarenessContext": "first in Windows 10",
    "AdjustWindowRectExForDpi": "first in Windows 10",
    "GetSystemMetricsForDpi": "first in Windows 10",
    "SystemParametersInfoForDpi": "first in Windows 10",
    "EnableNonClientDpiScaling": "first in Windows 10",
}
# Words that make Windows' installer detection ask for elevation of a 32-bit
# program without a requested execution level, in its file name or version
# strings.
INSTALLER_WORDS = ("instal", "setup", "update", "upgrade", "patch", "uninst")


class PeFile:
    """The parts of a PE image the checks read: sections and resources."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("address %#x lies in no section" % rva)

    def resources(self, type_id):
        """The data of every resource of one numbered type."""
        if not self.rsrc_rva:
            return []
        base = self.offset(self.rsrc_rva)
        found = []
        for tid, sub in self._entries(base, 0):
            if tid == type_id:
                self._leaves(base, sub, found, 1)
        return found

    def _entries(self, base, off):
        named, ids = struct.unpack_from("<12xHH", self.data, base + off)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + off + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target

    def _leaves(self, base, target, found, depth):
        if target & 0x80000000:
            if depth > 3:
                raise ValueError("resource tree too deep")
            for _, sub in self._entries(base, target & 0x7FFFFFFF):
                self._leaves(base, sub, found, depth + 1)
            return
        rva, size = struct.unpack_from("<II", self.data, base + target)
        start = self.offset(rva)
        found.append(self.data[start:start + size])


def read_block(data, off):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, off)
    end = off + length
    if length < 6 or end > len(data):
        raise ValueError("version block at %d has a bad length" % off)
    key_end = off + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError("version block at %d has no end to its key" % off)
    key = data[off + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = read_block(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(blob):
    """(file version numbers, {string name: text}, [translations])."""
    key, value, children, _ = read_block(blob, 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise ValueError("not a VS_VERSION_INFO block")
    signature, _, ms, ls = struct.unpack_from("<IIII", value, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO signature")
    numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings, translations = {}, []
    for ckey, _, table_list, _ in children:
        if ckey == "StringFileInfo":
            for _, _, entries, _ in table_list:
                for name, text, _, _ in entries:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
        elif ckey == "VarFileInfo":
            for _, var, _, _ in table_list:
                translations += [struct.unpack_from("<H", var, i)[0] for i in range(0, len(var), 4)]
    return numbers, strings, translations


def check_version(pe, path, version):
    blobs = pe.resources(RT_VERSION)
    if len(blobs) != 1:
        return ["has %d version resources, not 1" % len(blobs)]
    numbers, strings, translations = version_info(blobs[0])
    faults = []
    want = tuple(int(p) for p in (version.split(".") + ["0"] * 4)[:4])
    if numbers != want:
        faults.append("file version %s, not %s" % (".".join(map(str, numbers)), version))
    expected = {"ProductName": PRODUCT, "FileVersion": version, "ProductVersion": version}
    for name, text in expected.items():
        if strings.get(name) != text:
            faults.append("%s is %r, not %r" % (name, strings.get(name), text))
    if strings.get("OriginalFilename", "").lower() != os.path.basename(path).lower():
        faults.append("OriginalFilename is %r" % strings.get("OriginalFilename"))
    for name in ("FileDescription", "LegalCopyright", "CompanyName"):
        if not strings.get(name, "").strip():
            faults.append("no %s" % name)
    if 0x0412 not in translations:
        faults.append("not marked Korean (0x0412)")
    for text in [os.path.basename(path)] + list(strings.values()):
        words = [w for w in INSTALLER_WORDS if w in text.lower()]
        if words:
            faults.append("%r holds %r, which Windows takes for an installer" % (text, words[0]))
    return faults


def check_manifest(pe, level):
    manifests = pe.resources(RT_MANIFEST)
    if len(manifests) != 1:
        return ["has %d manifests, not 1" % len(manifests)]
    found = re.findall(r'requestedExecutionLevel\s+level="([^"]*)"', manifests[0].decode("utf-8"))
    if level == "none" and found:
        return ["requests execution level %s, which turns off virtualisation" % found[0]]
    if level != "none" and found != [level]:
        return ["requests execution level %s, not %s" % (found or "none", level)]
    return []


def imports(objdump, path):
    """[(DLL, function)] from objdump's listing of the import tables."""
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    found, dll = [], None
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).upper()
            found.append((dll, None))
            continue
        m = re.match(r"\t[0-9a-f]+\t\s*(\d+)\s+(\S+)", line)
        if dll and m:
            found.append((dll, m.group(2)))
        elif dll and re.match(r"\s*$", line):
            dll = None
    return found


def read_allow_list(path):
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                dll, _, function = line.partition(" ")
                allowed.add((dll.upper(), function.strip() or None))
    return allowed


def check_imports(objdump, path, allowed):
    faults = []
    dlls = {dll for dll, _ in allowed}
    for dll, function in imports(objdump, path):
        if function is None:
            if dll not in dlls:
                faults.append("imports %s, which is not on the Windows 7 list" % dll)
        elif function in DENIED:
            faults.append("imports %s!%s (%s)" % (dll, function, DENIED[function]))
        elif dll in dlls and (dll, function) not in allowed:
            faults.append("imports %s!%s, which is not on the Windows 7 list" % (dll, function))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--allow", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--execution-level")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    allowed = read_allow_list(args.allow)
    bad = False
    for path in args.files:
        with open(path, "rb") as f:
            pe = PeFile(f.read())
        faults = check_version(pe, path, args.version)
        if args.execution_level:
            faults += check_manifest(pe, args.execution_level)
        faults += check_imports(args.objdump, path, allowed)
        for fault in faults:
            print("%s: %s" % (os.path.basename(path), fault))
        if not faults:
            print("%s: ours, and fit for Windows 7" % os.path.basename(path))
        bad = bad or bool(faults)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
