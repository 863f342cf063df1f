"""kelvo-bundle end to end: bundles made with jlink and from a copied runtime are
started; a refusal of each kind, with its whole message.

Environment: that of every end-to-end test here (helpers.py).
"""
import json
import os
import shutil
import unittest

from helpers import JDK, LAUNCHER, Fixture, left_behind, run


class BundleRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def assertRuns(self, bundle, **kwargs):
        result = run([os.path.join(bundle, "greeter"), "one", "", "two words"], **kwargs)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [one||two words]\n", ""))

    def test_jlink_into_a_directory_not_ascii_from_the_posix_locale(self):
        # jdeps and jlink cannot write such a path in the POSIX locale; the script gives
        # them a UTF-8 one.
        posix = {name: value for name, value in os.environ.items()
                 if name != "LANG" and not name.startswith("LC_")}
        posix["LC_ALL"] = "C"
        bundle = os.path.join(self.fixture.dir, "b\u00fcndel \u20ac", "greeter")
        os.mkdir(os.path.dirname(bundle))
        result = run(self.fixture.bundle_command(bundle), timeout=240, env=posix)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        # The JVM, too, finds its files in such a directory only in a UTF-8 locale.
        self.assertRuns(bundle, env=dict(posix, LC_ALL="C.UTF-8"))

    def test_jlink_runtime_then_copied_runtime(self):
        bundle = os.path.join(self.fixture.dir, "jlinked")
        result = run(self.fixture.bundle_command(bundle), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

        self.assertEqual(sorted(os.listdir(bundle)), ["config.json", "greeter", "jre", "lib"])
        self.assertEqual(sorted(os.listdir(os.path.join(bundle, "lib"))), ["greeter.jar", "words.jar"])
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {
                "classPath": ["lib/greeter.jar", "lib/words.jar"],
                "mainClass": "demo.greet.Greeter",
                "vmArgs": ["-Dgreeter.mode=bundled", "-Xss1m"],
                "workingDirectory": "caller",
            })
        self.assertEqual(os.readlink(os.path.join(bundle, "jre/lib/amd64/server/libjvm.so")),
                         "../../server/libjvm.so")
        self.assertFalse(os.path.exists(os.path.join(bundle, "jre", "jmods")))
        # The launcher is copied without its symbol table.
        self.assertIn(".symtab", run(["readelf", "-S", LAUNCHER]).stdout)
        self.assertNotIn(".symtab", run(["readelf", "-S", os.path.join(bundle, "greeter")]).stdout)
        self.assertRuns(bundle)

        # Nothing in the bundle may point outside it.
        moved = os.path.join(self.fixture.dir, "moved")
        os.rename(bundle, moved)
        self.assertRuns(moved)

        # A runtime that is no JDK is copied; as in distribution packages, it links out
        # of itself (kept as a file) and to files that are not there (left out).
        outside = os.path.join(self.fixture.dir, "outside.properties")
        with open(outside, "w") as f:
            f.write("outside=1\n")
        os.symlink(outside, os.path.join(moved, "jre", "conf", "outside.properties"))
        os.symlink("/nonexistent/kelvo/gone", os.path.join(moved, "jre", "conf", "gone"))
        copied = os.path.join(self.fixture.dir, "copied")
        result = run(self.fixture.bundle_command(copied, **{"--runtime": os.path.join(moved, "jre")}))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(os.readlink(os.path.join(copied, "jre/lib/amd64/server/libjvm.so")),
                         "../../server/libjvm.so")
        copied_outside = os.path.join(copied, "jre", "conf", "outside.properties")
        self.assertFalse(os.path.islink(copied_outside))
        with open(copied_outside) as f:
            self.assertEqual(f.read(), "outside=1\n")
        self.assertFalse(os.path.lexists(os.path.join(copied, "jre", "conf", "gone")))
        shutil.rmtree(moved)
        self.assertRuns(copied)


    def test_progress_lines_and_missing_parents(self):
        # One line per step on standard error; --verbose adds each command before it runs.
        # The output's missing parents are made.
        steps = ["checking the inputs", "finding the modules the jars need (jdeps)",
                 "linking the runtime: java.base", "copying 2 jars into lib/",
                 "trying the JVM options", "checking the bundle"]
        for name, flags in (("default", []), ("verbose", ["--verbose"])):
            with self.subTest(name):
                bundle = os.path.join(self.fixture.dir, f"progress-{name}", "new", "greeter")
                result = run(self.fixture.bundle_command(bundle, quiet=False) + flags, timeout=240)
                self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
                lines = result.stderr.splitlines()
                shown = [line for line in lines if not line.startswith("kelvo-bundle: running ")]
                self.assertEqual(shown, ["kelvo-bundle: " + step for step in steps])
                commands = [line.split()[2:4] for line in lines if line not in shown]
                if flags:
                    java = os.path.join(JDK, "bin")
                    self.assertEqual([c[1] if c[0].startswith("LC_ALL=") else c[0] for c in commands
                                      if not c[0].startswith("(in")],
                                     [f"{java}/jdeps", shutil.which("x86_64-linux-gnu-strip") or
                                      shutil.which("strip"), f"{java}/jlink"])
                else:
                    self.assertEqual(commands, [])
                self.assertRuns(bundle)

    def test_jvm_options_tried_with_the_runtime(self):
        # Refused with the JVM's own output and message, as java -version gives them, and
        # nothing is left: not the output, not its parents, not the work directory.
        java = os.path.join(JDK, "bin", "java")
        cases = [
            ("unknown option", ["-Xss1m", "-XX:+UseG1GCC"], "Unrecognized VM option 'UseG1GCC'"),
            ("bad heap size", ["-Xmx1z"], "Invalid maximum heap size: -Xmx1z"),
            ("heap too small", ["-Xmx1k"], "Too small maximum heap"),
        ]
        top = os.path.join(self.fixture.dir, "options")
        for name, options, message in cases:
            with self.subTest(name):
                reference = run([java, "-XX:-IgnoreUnrecognizedVMOptions", *options, "-version"])
                self.assertEqual(reference.returncode, 1)
                output = os.path.join(top, "greeter")
                result = run(self.fixture.bundle_command(output, **{"--vm-arg": options}),
                             timeout=240)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", reference.stdout + reference.stderr
                                  + f"kelvo-bundle: error: the runtime refuses the JVM options: "
                                  f"{message}\n"))
                self.assertFalse(os.path.lexists(top))
                self.assertEqual(left_behind(self.fixture.dir), [])


class BundleRefusalTest(unittest.TestCase):
    """One refusal of each kind, run as the command: a usage error of the option parser
    (status 2), a check of the inputs (status 1) and an output that exists, left as it was.
    Every refusal of kelvo-bundle's own checks has its row in unit/refusals_test.py."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.existing = os.path.join(cls.fixture.dir, "existing")
        os.mkdir(cls.existing)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        f = self.fixture
        output = os.path.join(f.dir, "out")
        cases = [
            ("unknown target", {"--target": "linux-riscv64"}, 2,
             "argument --target: invalid choice: 'linux-riscv64' "
             "(choose from 'linux-aarch64', 'linux-x86_64')"),
            ("main class in no jar", {"--main-class": "demo.greet.Absent"}, 1,
             f"main class demo.greet.Absent not found in {f.app_jar}, {f.words_jar}"),
            ("output exists", {"--output": self.existing}, 1,
             f"output directory {self.existing} already exists"),
        ]
        for name, overrides, status, message in cases:
            with self.subTest(name):
                result = run(f.bundle_command(output, **overrides))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (status, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        self.assertEqual(os.listdir(self.existing), [])
        self.assertEqual(sorted(os.listdir(f.dir)), ["existing"])


if __name__ == "__main__":
    unittest.main()
