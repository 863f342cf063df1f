"""kelvo_bundle.associations: properties files read as java.util.Properties reads them,
the refusals of a --file-associations file, and the shared MIME-info file."""
import os
import shutil
import tempfile
import unittest

from kelvo_bundle import associations
from kelvo_bundle.tools import BundleError


def no_icon(path):
    raise AssertionError(f"icon {path} read")


class AssociationsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-associations-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_properties(self):
        cases = [
            ("separators", "a=1\nb: 2\nc 3\nd\t=\t4\n", {"a": "1", "b": "2", "c": "3", "d": "4"}),
            ("comments and blank lines", "# x=1\n  ! y=2\n\n  z = 3  \n", {"z": "3  "}),
            ("continued", "a=one,\\\n    two\\\n three\n", {"a": "one,twothree"}),
            ("escapes", "a\\ b=\\u00e9\\t\\=\\\\\n", {"a b": "\u00e9\t=\\"}),
            ("first value wins", "a=1\na=2\n", {"a": "1"}),
            ("CR line ends", "a=1\r\nb=2\rc=3", {"a": "1", "b": "2", "c": "3"}),
            ("no value", "a\n", {"a": ""}),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(associations.properties(text), expected)
        with self.assertRaises(ValueError):
            associations.properties("a=\\u00g9\n")

    def read(self, text):
        path = os.path.join(self.dir, "type.properties")
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        return associations.read_association(path, {"text/plain"}, no_icon), path

    def test_read(self):
        found, _ = self.read("mime-type=application/x-ledger\nextension=led ledger,old.led\n")
        self.assertEqual(found, associations.Association(
            "application/x-ledger", ("led", "ledger", "old.led"), None, None, None, True))
        found, _ = self.read("mime-type=text/plain\ndescription=Text\n")
        self.assertEqual((found.mime_type, found.description, found.new), ("text/plain", "Text", False))

    def test_refused(self):
        cases = [
            ("unknown key", "mime-type=a/b\nmime-types=a/c\n", "unknown key 'mime-types' (the "
             "keys are mime-type, extension, description, icon)"),
            ("no type", "extension=led\n", "no mime-type"),
            ("two types", "mime-type=a/b a/c\n", "bad mime-type 'a/b a/c': one type, "
             "TYPE/SUBTYPE of letters, digits and !#$&^_.+-"),
            ("a ';' in the type", "mime-type=a/b;x\n", "bad mime-type 'a/b;x': one type, "
             "TYPE/SUBTYPE of letters, digits and !#$&^_.+-"),
            ("markup in the type", 'mime-type=a/"b>\n', "bad mime-type 'a/\"b>': one type, "
             "TYPE/SUBTYPE of letters, digits and !#$&^_.+-"),
            ("a leading dot", "mime-type=a/b\nextension=.led\n", "bad extension '.led': "
             "letters, digits and _+-, parts separated by '.', without the leading '.'"),
            ("a glob", "mime-type=a/b\nextension=*.led\n", "bad extension '*.led': letters, "
             "digits and _+-, parts separated by '.', without the leading '.'"),
            ("a line end in the description", "mime-type=a/b\ndescription=one\\ntwo\n",
             "the description is one line of text, without control characters"),
            ("a bad escape", "mime-type=a/b\\u12\n", "bad \\u escape '\\u12'"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(BundleError) as caught:
                    self.read(text)
                self.assertEqual(str(caught.exception),
                                 f"--file-associations {self.dir}/type.properties: {message}")
        cases = [
            ("a FIFO", "fifo", "is not a regular file"),
            ("a directory", "dir", "is not a regular file"),
            ("a large file", "large", "is larger than 64 KiB"),
        ]
        os.mkfifo(os.path.join(self.dir, "fifo"))
        os.mkdir(os.path.join(self.dir, "dir"))
        with open(os.path.join(self.dir, "large"), "w") as f:
            f.write("#" * (65 << 10))
        for name, file, message in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, file)
                with self.assertRaises(BundleError) as caught:
                    associations.read_association(path, set(), no_icon)
                self.assertEqual(str(caught.exception), f"--file-associations {path} {message}")

    def test_mime_info(self):
        new = associations.Association("application/x-ledger", ("led",), "<Ledger> & 'co'",
                                       "ledger.png", 32, True)
        known = associations.Association("text/plain", ("txt",), None, None, None, False)
        self.assertEqual(associations.mime_info("books", [new, known]), (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">\n'
            '  <mime-type type="application/x-ledger">\n'
            "    <comment>&lt;Ledger&gt; &amp; 'co'</comment>\n"
            '    <icon name="books-application-x-ledger"/>\n'
            '    <glob pattern="*.led"/>\n'
            '  </mime-type>\n'
            '</mime-info>\n'))
        self.assertIsNone(associations.mime_info("books", [known]))
        self.assertEqual(associations.files("books", [new, known]), [
            ("usr/share/mime/packages/books.xml", associations.mime_info("books", [new])),
            ("usr/share/icons/hicolor/32x32/mimetypes/books-application-x-ledger.png",
             "ledger.png")])


if __name__ == "__main__":
    unittest.main()
