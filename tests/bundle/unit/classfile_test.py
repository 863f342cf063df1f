"""kelvo_bundle.classfile: class files read from bytes made here, as far as the method
table, and the static main the launcher calls."""
import struct
import unittest

from kelvo_bundle import classfile
from kelvo_bundle.classfile import ACC_PUBLIC, ACC_STATIC, ClassFormatError, Method

MAIN = "([Ljava/lang/String;)V"


def class_bytes(name="demo/Main", super_name="java/lang/Object", methods=(), major=61,
                minor=0, fields=1, long_constant=True):
    """A class file: its constant pool (with a long, which takes two slots, and a method
    handle), fields, and methods each with a Code attribute."""
    pool = []

    def utf8(text):
        raw = text.encode()
        pool.append(struct.pack(">BH", 1, len(raw)) + raw)
        return len(pool)

    def add(entry, slots=1):
        pool.append(entry)
        index = len(pool)
        pool.extend([None] * (slots - 1))
        return index

    if long_constant:
        add(struct.pack(">Bq", 5, 1 << 40), slots=2)
    add(struct.pack(">BBH", 15, 6, 1))
    this = add(struct.pack(">BH", 7, utf8(name)))
    parent = add(struct.pack(">BH", 7, utf8(super_name))) if super_name else 0
    code = utf8("Code")
    members = []
    for access, method, descriptor in [(0, "count", "I")] * fields:
        members.append(struct.pack(">HHHH", access, utf8(method), utf8(descriptor), 0))
    body = struct.pack(">H", fields) + b"".join(members)
    entries = [struct.pack(">HHHH", access, utf8(method), utf8(descriptor), 1)
               + struct.pack(">HI", code, 3) + b"\x00\x01\xb1" for access, method, descriptor in methods]
    body += struct.pack(">H", len(methods)) + b"".join(entries)
    constants = b"".join(e for e in pool if e is not None)
    return (struct.pack(">IHHH", 0xCAFEBABE, minor, major, len(pool) + 1) + constants
            + struct.pack(">HHHH", ACC_PUBLIC, this, parent, 1) + struct.pack(">H", this)
            + body + struct.pack(">H", 0))


class ClassFileTest(unittest.TestCase):
    def test_reads_name_super_and_methods(self):
        data = class_bytes(methods=[(ACC_PUBLIC | ACC_STATIC, "main", MAIN), (ACC_PUBLIC, "run", "()V")])
        cls = classfile.read_class(data)
        self.assertEqual((cls.major, cls.minor, cls.name, cls.super_name),
                         (61, 0, "demo/Main", "java/lang/Object"))
        self.assertEqual(cls.methods, (Method(ACC_PUBLIC | ACC_STATIC, "main", MAIN),
                                       Method(ACC_PUBLIC, "run", "()V")))
        self.assertEqual(classfile.read_class(class_bytes(super_name=None)).super_name, None)

    def test_static_main(self):
        cases = [
            ("public static", [(ACC_PUBLIC | ACC_STATIC, "main", MAIN)], True),
            # The launcher does not check access.
            ("private static", [(0x0002 | ACC_STATIC, "main", MAIN)], True),
            ("instance method", [(ACC_PUBLIC, "main", MAIN)], False),
            ("other arguments", [(ACC_PUBLIC | ACC_STATIC, "main", "([Ljava/lang/Object;)V")], False),
            ("returns int", [(ACC_PUBLIC | ACC_STATIC, "main", "([Ljava/lang/String;)I")], False),
            ("other name", [(ACC_PUBLIC | ACC_STATIC, "start", MAIN)], False),
            ("no methods", [], False),
        ]
        for name, methods, expected in cases:
            with self.subTest(name):
                cls = classfile.read_class(class_bytes(methods=methods))
                self.assertEqual(classfile.has_static_main(cls), expected)

    def test_versions(self):
        self.assertEqual(classfile.version(class_bytes(major=65, minor=0xFFFF)), (65, 0xFFFF))
        self.assertEqual([classfile.java_release(m) for m in (45, 48, 52, 61, 65)], [1, 1, 8, 17, 21])
        self.assertEqual(classfile.highest_major(17), 61)

    def test_damaged(self):
        whole = class_bytes(methods=[(ACC_STATIC, "main", MAIN)])
        cases = [
            ("empty", b"", "shorter than a class file header"),
            ("no magic", b"\xca\xfe\xba\xbf" + whole[4:], "no class file magic number"),
            ("header only", whole[:8], "cut short"),
            ("cut in the pool", whole[:20], "cut short"),
            ("cut in the methods", whole[:-6], "cut short"),
            ("unknown tag", whole[:10] + b"\x02" + whole[11:], "unknown constant pool tag 2"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with self.assertRaises(ClassFormatError) as caught:
                    classfile.read_class(data)
                self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
