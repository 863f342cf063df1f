"""kelvo-bundle end to end: bundles made with jlink and from a copied runtime are
started, and every refusal is checked with its whole message.

Environment: KELVO_BUNDLE (the script), KELVO_LAUNCHER (the host kelvo),
KELVO_JDK_HOME (a JDK with jlink, javac and jar).
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

BUNDLE = os.environ["KELVO_BUNDLE"]
LAUNCHER = os.environ["KELVO_LAUNCHER"]
JDK = os.environ["KELVO_JDK_HOME"]
JAVA_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "java")
# The two-jar application; java/modular holds the modular one (kelvo_bundle_modular_test.py).
SOURCES = os.path.join(JAVA_SOURCES, "demo")


def run(command, timeout=120, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


class Fixture:
    """Compiles the fixture application into two jars once per test class."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-bundle-test-")
        classes = os.path.join(self.dir, "classes")
        sources = [os.path.join(root, name) for root, _, names in os.walk(SOURCES)
                   for name in names if name.endswith(".java")]
        result = run([os.path.join(JDK, "bin", "javac"), "--release", "17", "-d", classes, *sources])
        assert result.returncode == 0, result.stderr
        self.app_jar = os.path.join(self.dir, "greeter.jar")
        self.words_jar = os.path.join(self.dir, "words.jar")
        for jar, package in ((self.app_jar, "demo/greet"), (self.words_jar, "demo/words")):
            result = run([os.path.join(JDK, "bin", "jar"), "--create", "--file", jar,
                          "-C", classes, package])
            assert result.returncode == 0, result.stderr

    def bundle_command(self, output, quiet=True, **overrides):
        """The command that bundles the fixture into output (with --quiet unless quiet
        is false); an override of None leaves its option out."""
        options = {
            "--name": "greeter",
            "--jar": [self.app_jar, self.words_jar],
            "--main-class": "demo.greet.Greeter",
            "--vm-arg": ["-Dgreeter.mode=bundled", "-Xss1m"],
            "--runtime": JDK,
            "--launcher": LAUNCHER,
            "--output": output,
        }
        options.update(overrides)
        command = [BUNDLE]
        for option, value in options.items():
            if value is None:
                continue
            for item in value if isinstance(value, list) else [value]:
                command += [option, item]
        return command + (["--quiet"] if quiet else [])

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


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
                self.assertEqual([n for n in os.listdir(self.fixture.dir)
                                  if n.startswith(".kelvo-bundle-")], [])


def run_through_usr_bin(root, name, arguments, scratch, runner=(), env=None, cwd="/"):
    """Runs an unpacked package's /usr/bin/NAME, an absolute link into /opt, from the
    directory cwd, with runner (an emulator) before it. A private mount namespace puts the
    unpacked /opt in place (in a user namespace of its own when the test does not run as
    root). In a chroot, whose root is no mount point, there is none: the link's target is
    then taken inside the unpacked root, through a link of the same name in scratch that
    points there."""
    link = os.path.join(root, "usr", "bin", name)
    user = [] if os.geteuid() == 0 else ["--map-root-user"]
    namespace = ["unshare", *user, "--mount", "--propagation", "private"]
    if run(namespace + ["true"]).returncode == 0:
        script = 'mount --bind "$1/opt" /opt && cd "$2" && shift 2 && exec "$@"'
        return run(namespace + ["sh", "-c", script, "sh", root, cwd, *runner, link, *arguments],
                   env=env)
    relinked = os.path.join(scratch, "usr", "bin", name)
    os.makedirs(os.path.dirname(relinked), exist_ok=True)
    os.symlink(os.path.join(root, os.readlink(link).lstrip("/")), relinked)
    return run([*runner, relinked, *arguments], cwd=cwd, env=env)


def assert_lintian_clean(test, package):
    """Fails test when lintian finds an error in the Debian package."""
    lintian = shutil.which("lintian")
    test.assertIsNotNone(lintian, "lintian is not installed (Debian package lintian)")
    result = run([lintian, "--fail-on", "error", "--no-tag-display-limit", package], timeout=240)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    test.assertEqual((result.returncode, errors), (0, []), result.stdout + result.stderr)


def plain_file(path):
    """Writes a plain file, for a refusal of one where a directory belongs."""
    with open(path, "w") as f:
        f.write("not a directory\n")
    return path


def fake_elf(path, machine):
    """Writes a file that is only an ELF header for the given machine."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    header = b"\x7fELF\x02\x01\x01" + bytes(9) + (3).to_bytes(2, "little") + machine.to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(header + bytes(44))
    return path


class BundleRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.empty_runtime = os.path.join(d, "empty-runtime")
        os.mkdir(cls.empty_runtime)
        cls.arm_runtime = os.path.join(d, "arm-runtime")
        fake_elf(os.path.join(cls.arm_runtime, "lib", "server", "libjvm.so"), 183)
        # The launcher is only looked at, so these tests need no built one.
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), 62)
        cls.arm_launcher = fake_elf(os.path.join(d, "bin-aarch64", "kelvo"), 183)
        cls.existing = os.path.join(d, "existing")
        os.mkdir(cls.existing)
        cls.not_a_jar = os.path.join(d, "notes.jar")
        with open(cls.not_a_jar, "w") as f:
            f.write("not a zip file\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        f = self.fixture
        missing_jar = os.path.join(f.dir, "missing.jar")
        cases = [
            ("missing jar", {"--jar": [f.app_jar, missing_jar]},
             f"jar {missing_jar} not found"),
            ("main class in no jar", {"--main-class": "demo.greet.Absent"},
             f"main class demo.greet.Absent not found in {f.app_jar}, {f.words_jar}"),
            ("not a jar", {"--jar": [self.not_a_jar]},
             f"{self.not_a_jar} is not a jar file"),
            ("same jar name twice", {"--jar": [f.app_jar, f.app_jar]},
             "two jars named greeter.jar"),
            ("output exists", {"--output": self.existing},
             f"output directory {self.existing} already exists"),
            ("runtime without JVM", {"--runtime": self.empty_runtime},
             f"no JVM library in runtime {self.empty_runtime} (looked for lib/server/libjvm.so)"),
            ("runtime for other processor", {"--runtime": self.arm_runtime},
             f"runtime's JVM library {self.arm_runtime}/lib/server/libjvm.so is for aarch64, "
             "not for linux-x86_64"),
            ("runtime missing", {"--runtime": os.path.join(f.dir, "nowhere")},
             f"runtime {f.dir}/nowhere is not a directory"),
            ("launcher for other processor", {"--launcher": self.arm_launcher},
             f"launcher {self.arm_launcher} is for aarch64, not for linux-x86_64"),
            ("launcher for other target", {"--target": "linux-aarch64"},
             f"launcher {self.launcher} is for x86-64, not for linux-aarch64"),
            ("name with slash", {"--name": "bin/app"},
             "bad application name 'bin/app': it may not contain '/' or start with '.'"),
            ("name starting with dot", {"--name": ".app"},
             "bad application name '.app': it may not contain '/' or start with '.'"),
            ("name of a bundle file", {"--name": "config.json"},
             "bad application name 'config.json': the bundle uses that name itself"),
            ("unknown target", {"--target": "linux-riscv64"},
             "argument --target: invalid choice: 'linux-riscv64' "
             "(choose from 'linux-aarch64', 'linux-x86_64')"),
        ]
        for name, overrides, message in cases:
            with self.subTest(name):
                output = overrides.get("--output", os.path.join(f.dir, "out"))
                options = {"--output": output, "--launcher": self.launcher, **overrides}
                result = run(f.bundle_command(output, **options))
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual((result.stdout, result.stderr), ("", f"kelvo-bundle: error: {message}\n"))
                if output != self.existing:
                    self.assertFalse(os.path.lexists(output))
        self.assertEqual(os.listdir(self.existing), [])
        # Nothing is left behind beside a refused output.
        self.assertEqual([n for n in os.listdir(f.dir) if n.startswith(".kelvo-bundle-")], [])


if __name__ == "__main__":
    unittest.main()
