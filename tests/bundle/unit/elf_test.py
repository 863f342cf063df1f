"""kelvo_bundle.elf on ELF files built here: the NEEDED libraries, the glibc versions,
the symbol table, and files that are no ELF64 file or are damaged."""
import struct
import unittest

from kelvo_bundle import elf


def build_elf(needed=(), versions=(), symtab=False, elf_class=2):
    """An ELF64 little-endian file with a string table, a dynamic section naming needed,
    a version-needs section asking libc.so.6 for versions, and maybe a symbol table."""
    strings = b"\0"
    offsets = {}
    for text in ("libc.so.6", *needed, *versions):
        if text not in offsets:
            offsets[text] = len(strings)
            strings += text.encode() + b"\0"
    dynamic = b"".join(struct.pack("<qQ", 1, offsets[n]) for n in needed) + struct.pack("<qQ", 0, 0)
    verneed = b""
    if versions:
        verneed = struct.pack("<HHIII", 1, len(versions), offsets["libc.so.6"], 16, 0)
        for i, version in enumerate(versions):
            following = 16 if i + 1 < len(versions) else 0
            verneed += struct.pack("<IHHII", 0, 0, 2 + i, offsets[version], following)
    body = [(3, strings, 0, 0), (6, dynamic, 1, 0), (0x6ffffffe, verneed, 1, 1 if versions else 0)]
    if symtab:
        body.append((2, bytes(24), 1, 0))
    data = bytearray(64)
    headers = [bytes(64)]
    for kind, content, link, info in body:
        headers.append(struct.pack("<IIQQQQIIQQ", 0, kind, 0, 0, len(data), len(content),
                                   link, info, 1, 0))
        data += content
    shoff = len(data)
    data[0:16] = b"\x7fELF" + bytes([elf_class, 1, 1]) + bytes(9)
    data[18:20] = (62).to_bytes(2, "little")
    struct.pack_into("<Q", data, 0x28, shoff)
    struct.pack_into("<HH", data, 0x3A, 64, len(headers))
    return bytes(data) + b"".join(headers)


class ElfNeedsTest(unittest.TestCase):
    def test_needed_libraries_and_glibc_versions(self):
        cases = [
            ("libraries and versions", ("libc.so.6", "libz.so.1"), ("GLIBC_2.2.5", "GLIBC_2.34"),
             ({"libc.so.6", "libz.so.1"}, {"GLIBC_2.2.5", "GLIBC_2.34"})),
            ("other version names left out", ("libstdc++.so.6",), ("GLIBCXX_3.4", "GLIBC_2.17"),
             ({"libstdc++.so.6"}, {"GLIBC_2.17"})),
            ("nothing needed", (), (), (set(), set())),
        ]
        for name, needed, versions, expected in cases:
            with self.subTest(name):
                self.assertEqual(elf.load_needs(build_elf(needed, versions)), expected)

    def test_files_that_are_no_elf64_file(self):
        cases = [
            ("empty", b""),
            ("text", b"#!/bin/sh\necho hello\n" + bytes(64)),
            ("ELF32", build_elf(("libc.so.6",), elf_class=1)),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assertIsNone(elf.load_needs(data))

    def test_damaged_files_are_told_apart(self):
        whole = build_elf(("libz.so.1",), ("GLIBC_2.34",))
        needed = struct.pack("<qQ", 1, len(b"\0libc.so.6\0"))  # DT_NEEDED libz.so.1
        self.assertEqual(whole.count(needed), 1)
        cases = [
            ("section headers cut off", whole[:-10]),
            ("name beyond the string table", whole.replace(needed, struct.pack("<qQ", 1, 1 << 20))),
        ]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(elf.DamagedElf):
                    elf.load_needs(data)

    def test_versions_asked_of_each_library(self):
        cases = [
            ("versions of libc", ("libc.so.6",), ("GLIBC_2.2.5", "GLIBCXX_3.4"),
             {"libc.so.6": {"GLIBC_2.2.5", "GLIBCXX_3.4"}}),
            ("no versions", ("libz.so.1",), (), {}),
        ]
        for name, needed, versions, expected in cases:
            with self.subTest(name):
                self.assertEqual(elf.version_needs(build_elf(needed, versions)), expected)
        self.assertIsNone(elf.version_needs(build_elf(("libc.so.6",), elf_class=1)))
        with self.assertRaises(elf.DamagedElf):
            elf.version_needs(build_elf((), ("GLIBC_2.34",))[:-10])

    def test_symbol_table(self):
        self.assertTrue(elf.has_symbol_table(build_elf(("libc.so.6",), symtab=True)))
        self.assertFalse(elf.has_symbol_table(build_elf(("libc.so.6",))))
        # A bare header (as a launcher that is only looked at) has no sections at all.
        self.assertFalse(elf.has_symbol_table(build_elf()[:64]))

    def test_machine(self):
        header = build_elf()[:20]
        self.assertEqual(elf.machine(header), 62)
        self.assertIsNone(elf.machine(b"\x7fELF"))
        self.assertIsNone(elf.machine(b"PK\x03\x04" + bytes(16)))


if __name__ == "__main__":
    unittest.main()
