"""kelvo-bundle --cds end to end: the training run leaves an application class-data
archive in the bundle, config.json names it, and the bundle starts from it, also
after it has been moved. Refusals are checked with their whole message.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import unittest

from kelvo_bundle_test import Fixture, run


class BundleCdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_archive_made_named_and_used(self):
        bundle = os.path.join(self.fixture.dir, "cds")
        # The training arguments reach the application: the archive is made at its exit.
        command = self.fixture.bundle_command(bundle) + ["--cds", "--cds-run", "-v 'two words'"]
        result = run(command, timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

        # A static archive and a dynamic one on top of it, and no training leftovers.
        self.assertEqual(sorted(os.listdir(bundle)),
                         ["app-top.jsa", "app.jsa", "config.json", "greeter", "jre", "lib"])
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app.jsa")) > 0)
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app-top.jsa")) > 0)
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["vmArgs"],
                             ["-Dgreeter.mode=bundled", "-Xss1m",
                              "-XX:SharedArchiveFile=app.jsa:app-top.jsa"])

        result = run([os.path.join(bundle, "greeter"), "one"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [one]\n", ""))

        # -Xshare:on fails the start when the archive cannot be used; the class
        # loading log shows that the application's classes come from it. The
        # archive is named relative to the bundle, so a moved bundle still finds it.
        moved = os.path.join(self.fixture.dir, "cds-moved")
        os.rename(bundle, moved)
        result = run([os.path.join(moved, "greeter"), "-c", "-J",
                      "-XX:SharedArchiveFile=app.jsa:app-top.jsa", "-J", "-Xshare:on", "-J",
                      "-Xlog:class+load=info", "-J", "-Dgreeter.mode=shared", "--", "x"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("demo.greet.Greeter source: shared objects file\n", result.stdout)
        self.assertIn("demo.words.Words source: shared objects file\n", result.stdout)
        self.assertIn("\ngreeter on amd64, mode shared: [x]\n", result.stdout)

    def test_refusals(self):
        f = self.fixture
        output = os.path.join(f.dir, "refused")
        cases = [
            ("training arguments without --cds", ["--cds-run", "x"], "--cds-run needs --cds"),
            ("unbalanced quote", ["--cds", "--cds-run", "'x"],
             "bad --cds-run arguments: No closing quotation"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                result = run(f.bundle_command(output) + extra)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))

    def test_failing_training_run(self):
        f = self.fixture
        output = os.path.join(f.dir, "failed")
        # The application throws in the training run: its whole output is shown, then the
        # line that says what went wrong.
        result = run(f.bundle_command(output, **{"--vm-arg": ["-Dgreeter.mode=fail"]}) + ["--cds"],
                     timeout=240)
        thrown = 'Exception in thread "main" java.lang.IllegalStateException: greeter.mode is fail'
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", f"{thrown}\n\tat demo.greet.Greeter.main(Greeter.java:10)\n"
                          f"kelvo-bundle: error: the training run failed with status 1: {thrown}\n"))
        self.assertFalse(os.path.lexists(output))
        self.assertEqual([n for n in os.listdir(f.dir) if n.startswith(".kelvo-bundle-")], [])

if __name__ == "__main__":
    unittest.main()
