"""kelvo-bundle for linux-aarch64 on an x86-64 machine: a runtime linked by the host's
jlink from an arm64 JDK's jmods/, its class-data archives dumped under the emulator,
and the refusals of what cannot be linked or run.

BundleArmRefusalTest needs only the environment of kelvo_bundle_test.py (the inputs
it refuses are faked). BundleArmRunTest runs the bundle under qemu-aarch64-static, and
BundleArmRpmTest its RPM package, unpacked; they need besides KELVO_ARM64_LAUNCHER (the
aarch64 kelvo) and KELVO_CACHE_DIR (the cache of --fetch-runtime, which
scripts/test-aarch64 fills before it runs them); BundleArmAppsTest, run from there too,
needs Debian's fop and groovy as well.
"""
import glob
import json
import os
import sys
import unittest

from kelvo_bundle_apps_test import (FOP_JARS, FOP_MAIN, FOP_OPTIONS, GROOVY_LIB, GROOVY_MAIN,
                                    HELLO_FO, debian_jars, fop_command, groovy_jars)
from kelvo_bundle_package_test import expected_requires, query, unpack_rpm
from kelvo_bundle_test import (BUNDLE, JDK, Fixture, fake_elf, plain_file, run,
                               run_through_usr_bin)

TARGET = "linux-aarch64"
SYSROOT = "/usr/aarch64-linux-gnu"


def host_version():
    """The feature and interim version of the host JDK, as kelvo-bundle names it."""
    with open(os.path.join(JDK, "release"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("JAVA_VERSION="):
                return ".".join((line.split('"')[1].split(".") + ["0"])[:2])
    raise AssertionError(f"no JAVA_VERSION in {JDK}/release")


def fake_jdk(path, release=None, jmods=True, tools=("java",)):
    """Writes an arm64 JDK that is only its JVM library, tools, jmods/ and release file."""
    fake_elf(os.path.join(path, "lib", "server", "libjvm.so"), 183)
    for tool in tools:
        fake_elf(os.path.join(path, "bin", tool), 183)
    if jmods:
        os.makedirs(os.path.join(path, "jmods"))
    if release is not None:
        with open(os.path.join(path, "release"), "w") as f:
            f.write(release)
    return path


class BundleArmRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.launcher = fake_elf(os.path.join(d, "bin-aarch64", "kelvo"), 183)
        feature = int(host_version().split(".")[0])
        cls.newer = fake_jdk(os.path.join(d, "newer"), f'JAVA_VERSION="{feature + 1}.0.2"\n')
        cls.unversioned = fake_jdk(os.path.join(d, "unversioned"), 'IMPLEMENTOR="x"\n')
        cls.no_jmods = fake_jdk(os.path.join(d, "no-jmods"), 'JAVA_VERSION="17.0.9"\n',
                                jmods=False, tools=("java", "javac"))
        cls.empty = os.path.join(d, "empty")
        os.mkdir(cls.empty)
        # An empty PATH, and one with an emulator that is only looked for.
        cls.bare_path = os.path.join(d, "bare-path")
        os.mkdir(cls.bare_path)
        cls.emulator_path = os.path.join(d, "emulator-path")
        os.mkdir(cls.emulator_path)
        os.symlink("/bin/true", os.path.join(cls.emulator_path, "qemu-aarch64-static"))
        cls.a_file = plain_file(os.path.join(d, "a-file"))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        f = self.fixture
        # A PATH without a JDK, an emulator or apt-get, and JAVA_HOME unset.
        bare = {"PATH": self.bare_path, "JAVA_HOME": None}
        higher = f"{int(host_version().split('.')[0]) + 1}.0"
        cases = [
            # name, options, options without a value, environment, status, message
            ("JDK for the other processor", {"--runtime": JDK}, [], {}, 1,
             f"runtime's JVM library {JDK}/lib/server/libjvm.so is for x86-64, not for linux-aarch64"),
            ("JDK without jmods", {"--runtime": self.no_jmods}, [], {}, 1,
             f"JDK {self.no_jmods} has no jmods/ directory to link a runtime for linux-aarch64 from"),
            ("JDK of another version", {"--runtime": self.newer, "--jlink-jdk": JDK}, [], {}, 1,
             f"JDK {self.newer} is Java {higher}, but the jlink of {JDK} is Java {host_version()}: "
             "jlink needs the same version"),
            ("JDK without version", {"--runtime": self.unversioned, "--jlink-jdk": JDK}, [], {}, 1,
             f"cannot tell the Java version of JDK {self.unversioned}: its release file names "
             "no JAVA_VERSION"),
            ("host JDK without jlink", {"--runtime": self.newer, "--jlink-jdk": self.empty}, [], {}, 1,
             f"--jlink-jdk {self.empty} has no bin/jlink"),
            ("no host JDK", {"--runtime": self.newer}, [], bare, 1,
             "linking a runtime for linux-aarch64 needs a JDK for this machine with jlink: give "
             "--jlink-jdk (JAVA_HOME and javac on PATH name none)"),
            ("CDS without the emulator", {"--runtime": self.newer}, ["--cds"], bare, 1,
             "--cds runs the application, which for linux-aarch64 needs qemu-aarch64-static on "
             "PATH (package qemu-user-static)"),
            ("CDS without the target's C library", {"--runtime": self.newer}, ["--cds"],
             {"PATH": self.emulator_path, "QEMU_LD_PREFIX": self.empty}, 1,
             "--cds runs the application, which for linux-aarch64 needs the target's C library: "
             f"there is none in {self.empty} (QEMU_LD_PREFIX)"),
            ("fetching without apt-get", {"--runtime": None, "--cache-dir": os.path.join(f.dir, "cache")},
             ["--fetch-runtime"], bare, 1,
             "--fetch-runtime needs apt-get (Debian's package tools)"),
            ("cache that is a file", {"--runtime": None, "--cache-dir": self.a_file},
             ["--fetch-runtime"], {}, 1, f"cache directory {self.a_file} is not a directory"),
            ("runtime given and fetched", {}, ["--fetch-runtime"], {}, 2,
             "argument --fetch-runtime: not allowed with argument --runtime"),
            ("no runtime", {"--runtime": None}, [], {}, 2,
             "one of the arguments --runtime --fetch-runtime is required"),
        ]
        output = os.path.join(f.dir, "out")
        for name, overrides, flags, env, status, message in cases:
            with self.subTest(name):
                options = {"--launcher": self.launcher, "--target": TARGET, **overrides}
                environment = {**os.environ, **env}
                environment = {k: v for k, v in environment.items() if v is not None}
                result = run([sys.executable] + f.bundle_command(output, **options) + flags,
                             env=environment)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (status, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        self.assertFalse(os.path.lexists(os.path.join(f.dir, "cache")))
        self.assertEqual([n for n in os.listdir(f.dir) if n.startswith(".kelvo-bundle-")], [])


class BundleArmRunTest(unittest.TestCase):
    """One bundle with --cds, made from the fetched arm64 JDK and run under the emulator."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.cache = os.environ["KELVO_CACHE_DIR"]
        cls.bundle = os.path.join(cls.fixture.dir, "arm")
        command = cls.fixture.bundle_command(cls.bundle, **{
            "--runtime": None, "--launcher": os.environ["KELVO_ARM64_LAUNCHER"]})
        cls.made = run(command + ["--target", TARGET, "--fetch-runtime", "--cache-dir", cls.cache,
                                  "--jlink-jdk", JDK, "--cds", "--cds-run", "trained",
                                  "--working-directory", "bundle"], timeout=600)
        trees = glob.glob(os.path.join(cls.cache, "openjdk-*-arm64"))
        assert len(trees) == 1, f"no single arm64 JDK in {cls.cache}: {trees}"
        cls.tree = trees[0]
        cls.env = dict(os.environ, QEMU_LD_PREFIX=SYSROOT, LD_LIBRARY_PATH=os.pathsep.join(
            os.path.join(cls.tree, sub, "aarch64-linux-gnu") for sub in ("lib", "usr/lib")))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def emulate(self, command):
        return run(["qemu-aarch64-static", *command], timeout=120, env=self.env)

    def test_linked_runtime_starts_like_java(self):
        self.assertEqual((self.made.returncode, self.made.stdout, self.made.stderr), (0, "", ""))
        jre = os.path.join(self.bundle, "jre")
        self.assertEqual(os.readlink(os.path.join(jre, "lib/amd64/server/libjvm.so")),
                         "../../server/libjvm.so")
        with open(os.path.join(jre, "lib/server/libjvm.so"), "rb") as f:
            self.assertEqual(f.read(20)[18:20], (183).to_bytes(2, "little"))
        # Linked, not copied: only the modules jdeps found, no jmods/, and the archives
        # that jlink's --generate-cds-archive makes on the target itself.
        self.assertFalse(os.path.exists(os.path.join(jre, "jmods")))
        with open(os.path.join(jre, "release"), encoding="utf-8") as f:
            self.assertIn('MODULES="java.base"\n', f.read())
        for archive in ("classes.jsa", "classes_nocoops.jsa"):
            self.assertTrue(os.path.getsize(os.path.join(jre, "lib/server", archive)) > 0, archive)

        arguments = ["one", "", "two words"]
        result = self.emulate([os.path.join(self.bundle, "greeter"), *arguments])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on aarch64, mode bundled: [one||two words]\n", ""))
        jars = os.pathsep.join(os.path.join(self.bundle, "lib", n) for n in ("greeter.jar", "words.jar"))
        java = os.path.join(self.tree, "usr/lib/jvm", os.listdir(os.path.join(self.tree, "usr/lib/jvm"))[0])
        reference = self.emulate([os.path.join(java, "bin", "java"), "-Dgreeter.mode=bundled",
                                  "-cp", jars, "demo.greet.Greeter", *arguments])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (reference.returncode, reference.stdout, reference.stderr))

    def test_application_archive_used(self):
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        with open(os.path.join(self.bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["vmArgs"],
                             ["-Dgreeter.mode=bundled", "-Xss1m",
                              "-Xlog:cds=off,cds+dynamic=off",
                              "-XX:SharedArchiveFile=$APPDIR/app.jsa"])
        # -Xshare:on fails the start when an archive cannot be used.
        result = self.emulate([os.path.join(self.bundle, "greeter"), "-c",
                               "-J", "-XX:SharedArchiveFile=$APPDIR/app.jsa", "-J", "-Xshare:on",
                               "-J", "-Xlog:class+load=info", "-J", "-Dgreeter.mode=shared",
                               "--", "x"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("java.lang.Object source: shared objects file\n", result.stdout)
        self.assertIn("demo.greet.Greeter source: shared objects file (top)\n", result.stdout)
        self.assertIn("\ngreeter on aarch64, mode shared: [x]\n", result.stdout)

    def test_archive_of_a_bundle_run_in_the_callers_directory(self):
        # The default directory: a dynamic archive of the application's classes, made by
        # the arm64 java under the emulator with the class path through the bundle's
        # descriptor, which fits the bundle wherever it lies.
        bundle = os.path.join(self.fixture.dir, "arm-caller")
        command = self.fixture.bundle_command(bundle, **{
            "--runtime": None, "--launcher": os.environ["KELVO_ARM64_LAUNCHER"]})
        result = run(command + ["--target", TARGET, "--fetch-runtime", "--cache-dir", self.cache,
                                "--jlink-jdk", JDK, "--cds"], timeout=600)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        self.assertEqual((config["vmArgs"], config["workingDirectory"],
                          config["classPathDescriptor"]),
                         (["-Dgreeter.mode=bundled", "-Xss1m",
                           "-Xlog:cds=off,cds+dynamic=off",
                           "-XX:SharedArchiveFile=$APPDIR/app.jsa"], "caller", True))
        moved = os.path.join(self.fixture.dir, "arm-caller-moved")
        os.rename(bundle, moved)
        result = run(["qemu-aarch64-static", os.path.join(moved, "greeter"), "-c",
                      "-J", "-XX:SharedArchiveFile=$APPDIR/app.jsa", "-J", "-Xshare:on",
                      "-J", "-Xlog:class+load=info", "--", "x"],
                     timeout=120, env=self.env, cwd=self.fixture.dir)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
        self.assertIn("] java.lang.Object source: shared objects file\n", result.stdout)
        self.assertIn("] demo.greet.Greeter source: shared objects file (top)\n", result.stdout)
        self.assertIn("\ngreeter on aarch64, mode null: [x]\n", result.stdout)



class BundleArmAppsTest(unittest.TestCase):
    """Debian's fop and groovy bundled for linux-aarch64 from the fetched arm64 JDK, run
    under the emulator as the JDK's own java runs the same jars."""

    @classmethod
    def setUpClass(cls):
        debian_jars()
        cls.fixture = Fixture()
        cls.cache = os.environ["KELVO_CACHE_DIR"]
        cls.common = ["--target", TARGET, "--fetch-runtime", "--cache-dir", cls.cache,
                      "--jlink-jdk", JDK, "--launcher", os.environ["KELVO_ARM64_LAUNCHER"], "--quiet"]
        trees = glob.glob(os.path.join(cls.cache, "openjdk-*-arm64"))
        cls.tree = trees[0] if len(trees) == 1 else None
        # fop's rendering loads java.desktop's libraries, and they load lcms2, freetype and
        # harfbuzz: scripts/test-aarch64 unpacks the arm64 ones and names them in
        # LD_LIBRARY_PATH (scripts/lib/arm64-runtime.sh).
        cls.env = dict(os.environ, QEMU_LD_PREFIX=SYSROOT, LD_LIBRARY_PATH=os.pathsep.join(
            [os.path.join(cls.tree or "", sub, "aarch64-linux-gnu") for sub in ("lib", "usr/lib")]
            + [d for d in [os.environ.get("LD_LIBRARY_PATH")] if d]))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def emulate(self, command):
        return run(["qemu-aarch64-static", *command], timeout=300, env=self.env)

    def java(self):
        self.assertIsNotNone(self.tree, f"no single arm64 JDK in {self.cache}")
        jvm = os.path.join(self.tree, "usr/lib/jvm")
        return os.path.join(jvm, os.listdir(jvm)[0], "bin", "java")

    def test_fop_renders_as_with_java(self):
        bundle = os.path.join(self.fixture.dir, "fop")
        result = run(fop_command(bundle, *self.common), timeout=900)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        fo = os.path.join(self.fixture.dir, "hello.fo")
        with open(fo, "w", encoding="utf-8") as f:
            f.write(HELLO_FO)
        outputs = []
        for name, command in (("java", [self.java(), "-cp", ":".join(FOP_JARS), *FOP_OPTIONS,
                                        FOP_MAIN]),
                              ("bundle", [os.path.join(bundle, "fop")])):
            pdf = os.path.join(self.fixture.dir, f"{name}.pdf")
            result = self.emulate(command + ["-fo", fo, "-pdf", pdf])
            with open(pdf, "rb") as f:
                outputs.append((result.returncode, result.stdout, result.stderr, f.read(5)))
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[1][:4:3], (0, b"%PDF-"))

    def test_jvm_option_tried_under_the_emulator(self):
        # The arm64 runtime itself refuses the option, with its own output and message.
        reference = self.emulate([self.java(), "-XX:-IgnoreUnrecognizedVMOptions", "-XX:+UseG1GCC",
                                  "-version"])
        self.assertEqual(reference.returncode, 1)
        output = os.path.join(self.fixture.dir, "refused")
        command = self.fixture.bundle_command(output, **{"--runtime": None, "--launcher": None,
                                                         "--vm-arg": ["-XX:+UseG1GCC"]})
        result = run(command + self.common, timeout=900)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", reference.stdout + reference.stderr + "kelvo-bundle: error: the "
                          "runtime refuses the JVM options: Unrecognized VM option 'UseG1GCC'\n"))
        self.assertFalse(os.path.lexists(output))

    def test_groovy_runs_as_with_java(self):
        bundle = os.path.join(self.fixture.dir, "groovy")
        result = run([BUNDLE, "--name", "groovy", "--input", GROOVY_LIB, "--main-class", GROOVY_MAIN,
                      "--skip-missing-class-path", "--output", bundle, *self.common], timeout=900)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        script = ["-e", 'println "groovy on " + System.getProperty("os.arch") + ": " + (6 * 7)']
        expected = self.emulate([self.java(), "-cp", ":".join(groovy_jars()), GROOVY_MAIN, *script])
        self.assertEqual((expected.returncode, expected.stdout), (0, "groovy on aarch64: 42\n"),
                         expected.stderr)
        result = self.emulate([os.path.join(bundle, "groovy"), *script])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))


class BundleArmRpmTest(unittest.TestCase):
    """The RPM package of a bundle made from the fetched arm64 JDK, listed, unpacked and
    run under the emulator through its /usr/bin link."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.out = os.path.join(cls.fixture.dir, "out")
        command = cls.fixture.bundle_command(os.path.join(cls.out, "greeter"), **{
            "--runtime": None, "--launcher": os.environ["KELVO_ARM64_LAUNCHER"]})
        cls.made = run(command + ["--target", TARGET, "--fetch-runtime", "--cache-dir",
                                  os.environ["KELVO_CACHE_DIR"], "--jlink-jdk", JDK, "--rpm",
                                  "--app-version", "1.0", "--maintainer", "Jane Doe <jane@example.org>",
                                  "--description", "prints a greeting"], timeout=600)
        cls.rpm = os.path.join(cls.out, "greeter-1.0-1.aarch64.rpm")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_listed_and_run_from_its_payload(self):
        self.assertEqual((self.made.returncode, self.made.stdout, self.made.stderr), (0, "", ""))
        self.assertEqual(query(self.rpm, "%{NAME} %{VERSION} %{RELEASE} %{ARCH}"),
                         "greeter 1.0 1 aarch64")
        requires = {r for r in query(self.rpm, "[%{REQUIRES}\\n]").splitlines()
                    if not r.startswith("rpmlib(")}
        self.assertEqual(requires, expected_requires(os.path.join(self.out, "greeter"),
                                                     "aarch64-linux-gnu-objdump"))
        self.assertIn("libc.so.6(GLIBC_2.17)(64bit)", requires)
        self.assertIn("libz.so.1()(64bit)", requires)
        root = os.path.join(self.fixture.dir, "root")
        unpack_rpm(self.rpm, root)
        trees = glob.glob(os.path.join(os.environ["KELVO_CACHE_DIR"], "openjdk-*-arm64"))
        assert len(trees) == 1, f"no single arm64 JDK in the cache: {trees}"
        env = dict(os.environ, QEMU_LD_PREFIX=SYSROOT, LD_LIBRARY_PATH=os.pathsep.join(
            os.path.join(trees[0], sub, "aarch64-linux-gnu") for sub in ("lib", "usr/lib")))
        result = run_through_usr_bin(root, "greeter", ["one", "", "two words"],
                                     os.path.join(self.fixture.dir, "relinked"),
                                     runner=["qemu-aarch64-static"], env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on aarch64, mode bundled: [one||two words]\n", ""))


if __name__ == "__main__":
    unittest.main()
