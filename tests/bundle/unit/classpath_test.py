"""kelvo_bundle.classpath: Class-Path entries resolved as the JVM resolves them, jars
followed in the JVM's order with cycles, the refusals, and the manifest given another
Class-Path."""
import contextlib
import io
import os
import shutil
import tempfile
import unittest
import zipfile

from kelvo_bundle import classpath, manifest
from kelvo_bundle.tools import BundleError, Reporter


def make_jar(path, class_path=None, signed=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = "Manifest-Version: 1.0\r\n"
    if class_path is not None:
        text += "".join(line + "\r\n" for line in classpath.wrap("Class-Path: " + class_path))
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("META-INF/MANIFEST.MF", text + "\r\nName: a/B.class\r\nX: y\r\n")
        archive.writestr("a/B.class", b"\xca\xfe\xba\xbe")
        if signed:
            archive.writestr("META-INF/SIGNER.SF", "Signature-Version: 1.0\r\n")
    return path


class ClassPathTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-classpath-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_resolve(self):
        cases = [
            ("beside the jar", "b.jar", "/opt/app/lib/b.jar"),
            ("below it", "ext/b.jar", "/opt/app/lib/ext/b.jar"),
            ("above it", "../b.jar", "/opt/app/b.jar"),
            ("absolute path", "/usr/share/java/b.jar", "/usr/share/java/b.jar"),
            ("file URL", "file:/usr/share/java/b.jar", "/usr/share/java/b.jar"),
            ("percent-encoded", "my%20b%C3%A9.jar", "/opt/app/lib/my b\u00e9.jar"),
            ("a directory", "classes/", "/opt/app/lib/classes/"),
            ("another scheme, which the JVM skips", "http://example.org/b.jar", None),
        ]
        for name, entry, expected in cases:
            with self.subTest(name):
                self.assertEqual(classpath.resolve("/opt/app/lib/a.jar", entry), expected)

    def test_entries(self):
        # A continuation line's first space joins it to the line before.
        text = "Class-Path: a.jar  b.jar\tc.jar\r\n  d.jar\r\n e\r\n"
        self.assertEqual(classpath.entries(text), ["a.jar", "b.jar", "c.jar", "d.jare"])

    def test_follow(self):
        d = self.dir
        # main names lib/x.jar and /abs/y.jar; y names x (seen) and z; z names main: a cycle.
        main = make_jar(f"{d}/app/main.jar", f"lib/x.jar {d}/abs/y.jar")
        make_jar(f"{d}/app/lib/x.jar")
        make_jar(f"{d}/abs/y.jar", f"../app/lib/x.jar z%20z.jar")
        make_jar(f"{d}/abs/z z.jar", "../app/main.jar")
        other = make_jar(f"{d}/other.jar", "app/main.jar")
        # x.jar is given too, after main names it: once; other.jar twice: twice.
        jars, rewritten, missing = classpath.follow([main, other, f"{d}/app/lib/x.jar", other])
        self.assertEqual(jars, (main, f"{d}/app/lib/x.jar", f"{d}/abs/y.jar", f"{d}/abs/z z.jar",
                                other, other))
        self.assertEqual(missing, ())
        self.assertEqual(dict(rewritten), {main: "x.jar y.jar", f"{d}/abs/y.jar": "x.jar z%20z.jar",
                                           f"{d}/abs/z z.jar": "main.jar", other: "main.jar"})

    def test_refused(self):
        d = self.dir
        os.makedirs(f"{d}/classes")
        jar = make_jar(f"{d}/a.jar", "classes/")
        with self.assertRaises(BundleError) as caught:
            classpath.follow([jar])
        self.assertEqual(str(caught.exception), f"{d}/a.jar: the Class-Path in its manifest "
                         f"names the directory {d}/classes: only jars are copied into the bundle")
        # A missing jar is refused, or left out of the jars and of the copy's Class-Path.
        jar = make_jar(f"{d}/a.jar", "gone.jar b.jar")
        make_jar(f"{d}/b.jar")
        jars, rewritten, missing = classpath.follow([jar])
        self.assertEqual((jars, rewritten, missing),
                         ((jar, f"{d}/b.jar"), ((jar, "b.jar"),), ((jar, f"{d}/gone.jar"),)))
        message = f"{d}/a.jar: the Class-Path in its manifest names {d}/gone.jar, which is not found"
        with self.assertRaises(BundleError) as caught:
            classpath.check_missing(missing, False, None)
        self.assertEqual(str(caught.exception), message + " (--skip-missing-class-path leaves "
                         "such jars out, as the JVM does)")
        stream = io.StringIO()
        with contextlib.redirect_stderr(stream):
            classpath.check_missing(missing, True, Reporter())
        self.assertEqual(stream.getvalue(), f"kelvo-bundle: warning: {message}: left out\n")
        signed = make_jar(f"{d}/s.jar", "/usr/share/java/b.jar", signed=True)
        with self.assertRaises(BundleError) as caught:
            classpath.check_signed([(signed, "b.jar")])
        self.assertEqual(str(caught.exception), f"{signed} is signed, and the Class-Path in its "
                         "manifest names jars by paths outside the bundle: its copy cannot "
                         "name those in lib/ without breaking the signature")

    def test_copy_with_class_path(self):
        long_value = " ".join(f"/usr/share/java/library-number-{i}.jar" for i in range(9))
        jar = make_jar(f"{self.dir}/a.jar", long_value)
        names = " ".join(f"library-number-{i}.jar" for i in range(9))
        for value in (names, ""):
            with self.subTest(value or "none"):
                copy = f"{self.dir}/copy.jar"
                classpath.copy_with_class_path(jar, copy, value)
                text = manifest.read_manifest(copy)
                self.assertEqual(classpath.entries(text), value.split())
                self.assertTrue(all(len(line) <= 72 for line in text.split("\r\n")))
                self.assertTrue(text.endswith("\r\n\r\nName: a/B.class\r\nX: y\r\n"))
                with zipfile.ZipFile(copy) as archive:
                    self.assertEqual(archive.read("a/B.class"), b"\xca\xfe\xba\xbe")

    def test_outside_names(self):
        bundle = os.path.join(self.dir, "bundle")
        make_jar(f"{bundle}/lib/a.jar", "b.jar /usr/share/java/c.jar ../../d.jar gone.jar")
        make_jar(f"{bundle}/lib/b.jar")
        self.assertEqual(classpath.outside_names(bundle, "lib/a.jar"), [
            f"lib/a.jar: the Class-Path in its manifest names 2 files (/usr/share/java/c.jar "
            "and others), outside the bundle: the JVM looks for classes there",
            "lib/a.jar: the Class-Path in its manifest names lib/gone.jar, which the bundle lacks"])
        self.assertEqual(classpath.outside_names(bundle, "lib/b.jar"), [])


if __name__ == "__main__":
    unittest.main()
