"""kelvo-bundle --cds end to end: the training run leaves an application class-data
archive in the bundle, config.json names it, and the bundle starts from it, also
after it has been moved. Refusals are checked with their whole message.

Environment: that of every end-to-end test here (helpers.py).
"""
import json
import os
import unittest

from helpers import Fixture, left_behind, run


class BundleCdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def run_shared(self, bundle, cwd, *arguments):
        """Runs the bundle from cwd with its own options and -Xshare:on, which fails the
        start when an archive cannot be used, and the class loading log, which shows where
        each class came from."""
        path = os.path.join(bundle, "config.json")
        with open(path, encoding="utf-8") as f:
            config = json.load(f)
        config["vmArgs"] += ["-Xshare:on", "-Xlog:class+load=info"]
        with open(path, "w", encoding="utf-8") as f:
            json.dump(config, f)
        return run([os.path.join(bundle, "greeter"), *arguments], cwd=cwd)

    def test_archives_of_a_bundle_run_in_its_directory(self):
        bundle = os.path.join(self.fixture.dir, "cds")
        # The training arguments reach the application: the archive is made at its exit.
        command = self.fixture.bundle_command(bundle) + [
            "--cds", "--cds-run", "-v 'two words'", "--working-directory", "bundle"]
        result = run(command, timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

        # A static archive and a dynamic one on top of it, and no training leftovers.
        self.assertEqual(sorted(os.listdir(bundle)),
                         ["app-top.jsa", "app.jsa", "config.json", "greeter", "jre", "lib"])
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app.jsa")) > 0)
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app-top.jsa")) > 0)
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        self.assertEqual((config["vmArgs"], config["workingDirectory"]),
                         (["-Dgreeter.mode=bundled", "-Xss1m",
                           "-XX:SharedArchiveFile=$APPDIR/app.jsa:$APPDIR/app-top.jsa"], "bundle"))

        result = run([os.path.join(bundle, "greeter"), "one"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [one]\n", ""))

        # The application's classes come from the archives, also after the bundle has been
        # moved: its class path is relative to its directory, where the program runs.
        moved = os.path.join(self.fixture.dir, "cds-moved")
        os.rename(bundle, moved)
        result = self.run_shared(moved, self.fixture.dir, "x")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("demo.greet.Greeter source: shared objects file\n", result.stdout)
        self.assertIn("demo.words.Words source: shared objects file\n", result.stdout)
        self.assertIn("\ngreeter on amd64, mode bundled: [x]\n", result.stdout)

    def test_archive_of_a_bundle_run_in_the_callers_directory(self):
        # The default: the program runs where it is started, and the launcher gives the JVM
        # the class path from the bundle's directory. The archive holds the runtime's
        # classes that the application loads, so it fits the bundle moved anywhere.
        bundle = os.path.join(self.fixture.dir, "cds-caller")
        result = run(self.fixture.bundle_command(bundle) + ["--cds"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(bundle)),
                         ["app.jsa", "config.json", "greeter", "jre", "lib"])
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        self.assertEqual((config["vmArgs"], config["workingDirectory"]),
                         (["-Dgreeter.mode=bundled", "-Xss1m",
                           "-XX:SharedArchiveFile=$APPDIR/app.jsa"], "caller"))
        moved = os.path.join(self.fixture.dir, "cds-caller-moved")
        os.rename(bundle, moved)
        elsewhere = os.path.join(self.fixture.dir, "elsewhere")
        os.mkdir(elsewhere)
        os.symlink(os.path.join(moved, "greeter"), os.path.join(elsewhere, "greeter"))
        result = self.run_shared(moved, elsewhere, "x")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # -Xshare:on with the archive that config.json names by $APPDIR: the JVM maps it or
        # does not start.
        self.assertIn("java.lang.Object source: shared objects file\n", result.stdout)
        self.assertIn(f"demo.greet.Greeter source: file:{moved}/lib/greeter.jar\n", result.stdout)
        self.assertIn("\ngreeter on amd64, mode bundled: [x]\n", result.stdout)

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
        self.assertEqual(left_behind(f.dir), [])

if __name__ == "__main__":
    unittest.main()
