#!/usr/bin/env python3
"""The users' zip, packed from this build by scripts/package-windows.sh into a
folder of its own, holds the program, the unzip library and the Korean
read-me, and SHA256SUMS gives the zip's checksum. The read-me is the kept
file byte for byte (UTF-8 with a byte order mark, CRLF line ends), under its
name in code page 949 without the UTF-8 flag, as a Korean Windows reads it.

  package_contents_test.py <source-dir> <build-dir> <has-program: 0|1>
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE, BUILD, HAS_PROGRAM = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
README = "읽어보기.txt"
UTF8_FLAG = 0x800


def entry_name(info):
    """The name as it was written: code page 949 when the UTF-8 flag is clear
    (Python reads such names as code page 437)."""
    if info.flag_bits & UTF8_FLAG:
        return info.filename
    return info.filename.encode("cp437").decode("cp949")


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="package-check.", dir=BUILD)
        cls.zip_path = os.path.join(cls.out, "pamiro-repair-check-windows.zip")
        subprocess.run(["sh", os.path.join(SOURCE, "scripts", "package-windows.sh"),
                        BUILD, cls.zip_path], check=True, stdout=subprocess.DEVNULL)
        cls.archive = zipfile.ZipFile(cls.zip_path)
        cls.entries = {entry_name(i): i for i in cls.archive.infolist()}

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()
        for name in os.listdir(cls.out):
            os.remove(os.path.join(cls.out, name))
        os.rmdir(cls.out)

    def test_holds_the_program_the_library_and_the_read_me(self):
        expected = {"unzdll.dll", README} | ({"pamiro-repair.exe"} if HAS_PROGRAM else set())
        self.assertEqual(set(self.entries), expected)

    def test_the_read_me_is_the_kept_file_under_its_korean_name(self):
        info = self.entries[README]
        self.assertFalse(info.flag_bits & UTF8_FLAG, "name flagged UTF-8")
        with open(os.path.join(SOURCE, "tools", "windows", README), "rb") as f:
            kept = f.read()
        self.assertEqual(self.archive.read(info), kept)

    def test_the_read_me_is_utf8_with_a_byte_order_mark_and_crlf(self):
        data = self.archive.read(self.entries[README])
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        text = data[3:].decode("utf-8")  # raises on anything but UTF-8
        self.assertIn("\r\n", text)
        self.assertEqual(text.count("\n"), text.count("\r\n"), "a bare LF")
        self.assertEqual(text.count("\r"), text.count("\r\n"), "a bare CR")
        # The three steps and the undo are there.
        for words in ("압축 파일을 PamiroV2 자료 폴더에 풉니다", "PamiroV2를 종료합니다",
                      "pamiro-repair.exe를 실행합니다", "[백업 파일 재생]"):
            self.assertIn(words, text)

    def test_sha256sums_gives_the_zips_checksum(self):
        with open(self.zip_path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(os.path.join(self.out, "SHA256SUMS")) as f:
            lines = f.read().split("\n")
        self.assertIn("%s  %s" % (digest, os.path.basename(self.zip_path)), lines)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
