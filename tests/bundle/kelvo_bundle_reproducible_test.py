"""kelvo-bundle with SOURCE_DATE_EPOCH: two runs on the same inputs, into different
directories, give byte-identical bundles (contents, modes, links and times), .deb
and .rpm files. A bad SOURCE_DATE_EPOCH is a row of unit/refusals_test.py.

Environment: that of every end-to-end test here (helpers.py).
"""
import hashlib
import os
import unittest

from helpers import Fixture, file_bytes, png, run

EPOCH = 1700000000


def tree(root):
    """Every entry below root: its mode, time, and link target or content digest."""
    entries = {}
    for directory, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            if os.path.islink(path):
                what = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                what = "directory"
            else:
                with open(path, "rb") as f:
                    what = hashlib.sha256(f.read()).hexdigest()
            entries[os.path.relpath(path, root)] = (oct(info.st_mode), int(info.st_mtime), what)
    return entries


class ReproducibleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        icon = os.path.join(cls.fixture.dir, "greeter.png")
        with open(icon, "wb") as f:
            f.write(png(48, 48))
        cls.results = []
        for run_name in ("first", "second"):
            command = cls.fixture.bundle_command(os.path.join(cls.fixture.dir, run_name, "greeter"))
            command += ["--app-version", "2:1.0-1", "--maintainer", "Jane Doe <jane@example.org>",
                        "--description", "prints a greeting", "--deb", "--rpm", "--desktop",
                        "--icon", icon]
            cls.results.append(run(command, timeout=300,
                                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        for result in self.results:
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_two_runs_give_the_same_bytes(self):
        first, second = (os.path.join(self.fixture.dir, name) for name in ("first", "second"))
        self.assertEqual(sorted(os.listdir(first)), ["greeter", "greeter-1.0-1.x86_64.rpm",
                                                     "greeter_1.0-1_amd64.deb"])
        bundle = tree(os.path.join(first, "greeter"))
        self.assertEqual(bundle, tree(os.path.join(second, "greeter")))
        for name in ("greeter-1.0-1.x86_64.rpm", "greeter_1.0-1_amd64.deb"):
            with self.subTest(name):
                self.assertEqual(file_bytes(os.path.join(first, name)),
                                 file_bytes(os.path.join(second, name)))
        # No time of the runs is in them, and the runtime has no class-data archive,
        # which the JVM does not dump the same twice.
        self.assertEqual([p for p, (_, mtime, _) in bundle.items() if mtime > EPOCH], [])
        self.assertEqual([p for p in bundle if p.endswith(".jsa")], [])
        header = run(["rpm", "-qp", "--qf", "%{EPOCH} %{BUILDTIME} %{BUILDHOST}",
                      os.path.join(first, "greeter-1.0-1.x86_64.rpm")])
        self.assertEqual(header.stdout, f"2 {EPOCH} reproducible")
        result = run([os.path.join(first, "greeter", "greeter"), "one"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [one]\n", ""))


if __name__ == "__main__":
    unittest.main()
