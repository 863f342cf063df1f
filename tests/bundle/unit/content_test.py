"""kelvo_bundle.content: the trees of --app-content read (links inside kept, links out of
them and to nothing left out, other files refused), their names checked, and copied."""
import contextlib
import io
import os
import shutil
import tempfile
import unittest

from kelvo_bundle import content
from kelvo_bundle.tools import BundleError, Reporter

TAKEN = "taken in the bundle (by its own files, a launcher or another --app-content)"


class ContentTest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="kelvo-content-test-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def contents(self, paths, taken=("jre", "lib", "config.json", "app")):
        stream = io.StringIO()
        with contextlib.redirect_stderr(stream):
            found = content.check_contents(paths, set(taken), Reporter())
        return found, stream.getvalue()

    def test_tree(self):
        d = self.dir
        tree = os.path.join(d, "share", "data")
        os.makedirs(os.path.join(tree, "modes", "deep"))
        with open(os.path.join(tree, "modes", "deep", "x.xml"), "w") as f:
            f.write("<x/>")
        os.chmod(os.path.join(tree, "modes", "deep", "x.xml"), 0o755)
        os.symlink("deep/x.xml", os.path.join(tree, "modes", "relative"))
        os.symlink(os.path.join(tree, "modes"), os.path.join(tree, "absolute"))
        os.symlink("../../etc", os.path.join(tree, "outside"))
        os.makedirs(os.path.join(d, "etc"))
        os.symlink("gone", os.path.join(tree, "nothing"))
        os.symlink("loop", os.path.join(tree, "loop"))
        # The tree is named by a link to it: its name in the bundle is the link's.
        os.symlink(tree, os.path.join(d, "named"))
        found, warnings = self.contents([os.path.join(d, "named")])
        self.assertEqual(warnings.splitlines(), [
            "kelvo-bundle: warning: --app-content: named/loop is a link to nothing (to loop): "
            "left out",
            "kelvo-bundle: warning: --app-content: named/nothing is a link to nothing (to gone): "
            "left out",
            "kelvo-bundle: warning: --app-content: named/outside is a link out of the tree (to "
            "../../etc): left out"])
        bundle = os.path.join(d, "bundle")
        os.mkdir(bundle)
        content.add_contents(found, bundle)
        listing = sorted((os.path.relpath(os.path.join(top, n), bundle),
                          os.readlink(os.path.join(top, n))
                          if os.path.islink(os.path.join(top, n)) else None)
                         for top, dirs, names in os.walk(bundle) for n in dirs + names)
        self.assertEqual(listing, [("named", None), ("named/absolute", "modes"),
                                   ("named/modes", None), ("named/modes/deep", None),
                                   ("named/modes/deep/x.xml", None),
                                   ("named/modes/relative", "deep/x.xml")])
        with open(os.path.join(bundle, "named", "absolute", "relative")) as f:
            self.assertEqual(f.read(), "<x/>")
        self.assertTrue(os.access(os.path.join(bundle, "named", "modes", "deep", "x.xml"), os.X_OK))

    def test_file(self):
        path = os.path.join(self.dir, "notes.txt")
        with open(path, "w") as f:
            f.write("notes\n")
        found, warnings = self.contents([path])
        self.assertEqual((found, warnings),
                         ((content.Content("notes.txt", (("notes.txt", content.FILE, path),)),), ""))

    def test_refused(self):
        d = self.dir
        for name in ("lib", "app", ".hidden", "a", "b"):
            os.makedirs(os.path.join(d, name))
        os.makedirs(os.path.join(d, "other", "a"))
        os.mkfifo(os.path.join(d, "b", "fifo"))
        os.mkfifo(os.path.join(d, "fifo"))
        cases = [
            ("missing", [f"{d}/gone"], f"--app-content {d}/gone not found"),
            ("a name of the bundle's", [f"{d}/lib"], f"--app-content {d}/lib: the name lib is "
             f"{TAKEN}"),
            ("a launcher's name", [f"{d}/app/"], f"--app-content {d}/app/: the name app is {TAKEN}"),
            ("twice the same name", [f"{d}/a", f"{d}/other/a"], f"--app-content {d}/other/a: "
             f"the name a is {TAKEN}"),
            ("a hidden name", [f"{d}/.hidden"], f"--app-content {d}/.hidden: its name in the "
             "bundle would be '.hidden': name a file or directory that does not start with '.'"),
            ("the root", ["/"], "--app-content /: its name in the bundle would be '': name a "
             "file or directory that does not start with '.'"),
            ("a FIFO in the tree", [f"{d}/b"], f"--app-content {d}/b/fifo is neither a file, a "
             "directory nor a link: only those are copied"),
            ("a FIFO", [f"{d}/fifo"], f"--app-content {d}/fifo is neither a file nor a "
             "directory"),
        ]
        for name, paths, message in cases:
            with self.subTest(name):
                with self.assertRaises(BundleError) as caught:
                    self.contents(paths)
                self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
