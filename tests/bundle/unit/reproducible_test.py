"""kelvo_bundle.reproducible: SOURCE_DATE_EPOCH read and checked, times clamped to it."""
import os
import shutil
import tempfile
import unittest

from kelvo_bundle import reproducible
from kelvo_bundle.tools import BundleError


class SourceDateEpochTest(unittest.TestCase):
    def test_values(self):
        rule = "give the seconds since 1970-01-01 00:00:00 UTC, a whole number"
        cases = [
            ("unset", {}, None),
            ("seconds", {"SOURCE_DATE_EPOCH": "1700000000"}, 1700000000),
            ("zero", {"SOURCE_DATE_EPOCH": "0"}, 0),
            ("empty", {"SOURCE_DATE_EPOCH": ""}, f"bad SOURCE_DATE_EPOCH '': {rule}"),
            ("negative", {"SOURCE_DATE_EPOCH": "-1"}, f"bad SOURCE_DATE_EPOCH '-1': {rule}"),
            ("a date", {"SOURCE_DATE_EPOCH": "2023-11-14"}, f"bad SOURCE_DATE_EPOCH '2023-11-14': {rule}"),
            ("fraction", {"SOURCE_DATE_EPOCH": "1.5"}, f"bad SOURCE_DATE_EPOCH '1.5': {rule}"),
        ]
        for name, environ, expected in cases:
            with self.subTest(name):
                if isinstance(expected, str):
                    with self.assertRaises(BundleError) as caught:
                        reproducible.source_date_epoch(environ)
                    self.assertEqual(str(caught.exception), expected)
                else:
                    self.assertEqual(reproducible.source_date_epoch(environ), expected)


class ClampTimesTest(unittest.TestCase):
    def test_later_times_clamped_older_kept_links_themselves(self):
        top = tempfile.mkdtemp(prefix="kelvo-reproducible-test-")
        self.addCleanup(shutil.rmtree, top)
        root = os.path.join(top, "root")
        os.makedirs(os.path.join(root, "dir"))
        new, old = os.path.join(root, "dir", "new"), os.path.join(root, "old")
        for path in (new, old):
            with open(path, "w") as f:
                f.write("x\n")
        os.utime(old, (1000, 1000))
        outside = os.path.join(top, "outside")
        with open(outside, "w") as f:
            f.write("y\n")
        os.symlink(outside, os.path.join(root, "link"))
        reproducible.clamp_times(root, 5000)
        times = {os.path.relpath(p, top): os.lstat(p).st_mtime
                 for p in (root, os.path.join(root, "dir"), new, old, os.path.join(root, "link"))}
        self.assertEqual(times, {"root": 5000, "root/dir": 5000, "root/dir/new": 5000,
                                 "root/old": 1000, "root/link": 5000})
        # What a link points to is not the tree's.
        self.assertGreater(os.stat(outside).st_mtime, 5000)
        reproducible.clamp_times(root, None)
        self.assertEqual(os.lstat(new).st_mtime, 5000)


if __name__ == "__main__":
    unittest.main()
