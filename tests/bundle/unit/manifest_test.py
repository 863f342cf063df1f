"""kelvo_bundle.manifest: the main section of a manifest, continuation lines, and the
main class and classes of a jar."""
import os
import shutil
import tempfile
import unittest
import zipfile

from kelvo_bundle import manifest
from kelvo_bundle.tools import BundleError


class ManifestTest(unittest.TestCase):
    def test_main_attributes(self):
        cases = [
            ("plain", "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n",
             {"manifest-version": "1.0", "main-class": "app.Main"}),
            ("continued over lines", "Main-Class: org.example.very.long.packag\r\n e.name.Main\r\n",
             {"main-class": "org.example.very.long.package.name.Main"}),
            ("continued twice, LF only", "Class-Path: a.jar\n  b.jar\n  c.jar\n",
             {"class-path": "a.jar b.jar c.jar"}),
            ("CR only", "Main-Class: a.B\rX: y\r", {"main-class": "a.B", "x": "y"}),
            ("names in any case", "MAIN-CLASS: a.B\n", {"main-class": "a.B"}),
            ("main section ends at the first empty line",
             "Manifest-Version: 1.0\n\nName: a/B.class\nMain-Class: not.This\n",
             {"manifest-version": "1.0"}),
            ("first non-empty value wins", "Main-Class:\nMain-Class: a.B\nMain-Class: c.D\n",
             {"main-class": "a.B"}),
            ("no manifest", "", {}),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(manifest.main_attributes(text), expected)


class JarTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-manifest-test-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def jar(self, name, entries):
        path = os.path.join(self.dir, name)
        with zipfile.ZipFile(path, "w") as archive:
            for entry, text in entries.items():
                archive.writestr(entry, text)
        return path

    def test_main_class_and_classes(self):
        app = self.jar("app.jar", {"META-INF/MANIFEST.MF": "Main-Class: a.b.Main\r\n",
                                   "a/b/Main.class": "x"})
        self.assertEqual(manifest.main_class(app), "a.b.Main")
        self.assertTrue(manifest.holds_class(app, "a.b.Main"))
        self.assertFalse(manifest.holds_class(app, "a.b.Other"))

    def test_refusals(self):
        bare = self.jar("bare.jar", {"a/B.class": "x"})
        not_a_jar = os.path.join(self.dir, "text.jar")
        with open(not_a_jar, "w") as f:
            f.write("not a zip\n")
        cases = [
            ("no manifest", lambda: manifest.main_class(bare),
             f"main jar {bare} has no Main-Class in its manifest: give --main-class"),
            ("not a jar, main class", lambda: manifest.main_class(not_a_jar),
             f"{not_a_jar} is not a jar file"),
            ("not a jar, classes", lambda: manifest.holds_class(not_a_jar, "a.B"),
             f"{not_a_jar} is not a jar file"),
        ]
        for name, call, message in cases:
            with self.subTest(name):
                with self.assertRaises(BundleError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
