"""kelvo-bundle --module-path and --module end to end: a modular application (the
modules of java/modular) linked into the runtime (with class-data archives too), on a
module path in the bundle when one of its jars is an automatic module or the runtime is
copied, each run as java -m runs it; and the refusals with their whole message.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import shutil
import subprocess
import unittest

from kelvo_bundle_test import BUNDLE, JAVA_SOURCES, JDK, Fixture, run

JAVA = os.path.join(JDK, "bin", "java")
ARGS = ["one", "", "two words"]


class ModularFixture(Fixture):
    """The modules demo.hello (main class demo.hello.Hello) and demo.text as modular jars
    in mods/; in auto/, demo.hello without a main class and demo.text without its
    descriptor, an automatic module."""

    def __init__(self):
        super().__init__()
        classes = os.path.join(self.dir, "module-classes")
        result = run([os.path.join(JDK, "bin", "javac"), "--release", "17", "-d", classes,
                      "--module-source-path", os.path.join(JAVA_SOURCES, "modular"),
                      "--module", "demo.hello,demo.text"])
        assert result.returncode == 0, result.stderr
        self.mods = os.path.join(self.dir, "mods")
        self.auto = os.path.join(self.dir, "auto")
        jar = os.path.join(JDK, "bin", "jar")
        for command in (
                ["--file", f"{self.mods}/demo.hello.jar", "--main-class", "demo.hello.Hello",
                 "-C", f"{classes}/demo.hello", "."],
                ["--file", f"{self.mods}/demo.text.jar", "-C", f"{classes}/demo.text", "."],
                ["--file", f"{self.auto}/demo.hello.jar", "-C", f"{classes}/demo.hello", "."],
                ["--file", f"{self.auto}/demo.text.jar", "-C", f"{classes}/demo.text", "demo"]):
            os.makedirs(os.path.dirname(command[1]), exist_ok=True)
            result = run([jar, "--create", *command])
            assert result.returncode == 0, result.stderr

    def module_command(self, output, module_path, module, **overrides):
        options = {"--name": "hello", "--jar": None, "--main-class": None,
                   "--vm-arg": ["-Dhello.mode=bundled"], **overrides}
        return self.bundle_command(output, **options) + ["--module-path", module_path,
                                                         "--module", module]


class BundleModularTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = ModularFixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def config(self, bundle):
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            return json.load(f)

    def modules(self, bundle):
        with open(os.path.join(bundle, "jre", "release"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("MODULES="):
                    return sorted(line.split('"')[1].split())
        raise AssertionError(f"no MODULES in {bundle}/jre/release")

    def assertRunsLikeJava(self, bundle, module_path):
        expected = run([JAVA, "--module-path", module_path, "-Dhello.mode=bundled",
                        "-m", "demo.hello/demo.hello.Hello", *ARGS])
        self.assertEqual(expected.returncode, 0, expected.stderr)
        # From another directory than the bundle's: the program runs in the caller's.
        result = run([os.path.join(bundle, "hello"), *ARGS], cwd="/")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))

    def test_linked_into_the_runtime(self):
        # Every jar has a descriptor: jlink links the modules, the main class comes from
        # demo.hello's descriptor, and the bundle holds no jar.
        # The version is recorded without a package too.
        bundle = os.path.join(self.fixture.dir, "linked")
        result = run(self.fixture.module_command(bundle, self.fixture.mods, "demo.hello")
                     + ["--app-version", "2.0-SNAPSHOT"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(bundle)), ["config.json", "hello", "jre"])
        self.assertEqual(self.config(bundle), {
            "classPath": [], "mainClass": "demo.hello.Hello",
            "vmArgs": ["-Djdk.module.main=demo.hello", "-Dhello.mode=bundled"],
            "workingDirectory": "caller", "appVersion": "2.0-SNAPSHOT"})
        self.assertEqual(self.modules(bundle), ["demo.hello", "demo.text", "java.base", "java.logging"])
        # With its class image gone the runtime is broken, which is what --check says
        # (the main class is in that image too).
        broken = os.path.join(self.fixture.dir, "linked-broken")
        subprocess.run(["cp", "-al", bundle, broken], check=True)
        os.remove(os.path.join(broken, "jre", "lib", "modules"))
        result = run([BUNDLE, "--check", broken, "--quiet"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "jre/lib/modules is missing: the runtime is broken, no JVM starts "
                          "without its classes\n", ""))
        moved = os.path.join(self.fixture.dir, "linked-moved")
        os.rename(bundle, moved)
        self.assertRunsLikeJava(moved, self.fixture.mods)
        self.assertIn("demo.hello on amd64 (false, INFO), mode bundled: [one||two words]\n",
                      run([os.path.join(moved, "hello"), *ARGS]).stdout)

    def test_linked_module_with_class_data_archives(self):
        # The module's classes are in the runtime's image, so the archive of the runtime's
        # classes holds them, and a moved bundle still uses it (-Xshare:on fails the start
        # when it cannot).
        bundle = os.path.join(self.fixture.dir, "linked-cds")
        result = run(self.fixture.module_command(bundle, self.fixture.mods, "demo.hello")
                     + ["--cds", "--cds-run", "trained"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(bundle)["vmArgs"], [
            "-Djdk.module.main=demo.hello", "-Dhello.mode=bundled",
            "-Xlog:cds=off,cds+dynamic=off", "-XX:SharedArchiveFile=$APPDIR/app.jsa"])
        moved = os.path.join(self.fixture.dir, "linked-cds-moved")
        os.rename(bundle, moved)
        result = run([os.path.join(moved, "hello"), "-c", "-J", "-Djdk.module.main=demo.hello",
                      "-J", "-XX:SharedArchiveFile=$APPDIR/app.jsa", "-J", "-Xshare:on",
                      "-J", "-Xlog:class+load=info", "--", "x"], cwd="/")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(" demo.hello.Hello source: shared objects file", result.stdout)
        self.assertIn(" demo.text.Text source: shared objects file", result.stdout)
        self.assertIn("\ndemo.hello on amd64 (false, INFO), mode null: [x]\n", result.stdout)

    def test_automatic_module_on_a_module_path(self):
        # jlink links no automatic module: the jars go to lib/, the bundle's module path,
        # and the runtime gets the modules they need.
        bundle = os.path.join(self.fixture.dir, "automatic")
        result = run(self.fixture.module_command(bundle, self.fixture.auto,
                                                 "demo.hello/demo.hello.Hello"), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(os.path.join(bundle, "lib"))),
                         ["demo.hello.jar", "demo.text.jar"])
        self.assertEqual(self.config(bundle), {
            "classPath": [], "mainClass": "demo.hello.Hello",
            "vmArgs": ["--module-path=$APPDIR/lib", "-Djdk.module.main=demo.hello",
                       "-Dhello.mode=bundled"],
            "workingDirectory": "caller"})
        self.assertEqual(self.modules(bundle), ["java.base", "java.logging"])
        self.assertRunsLikeJava(bundle, self.fixture.auto)
        # --check finds the main class and the modules' needs on the module path.
        result = run([BUNDLE, "--check", bundle, "--quiet"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

        # A runtime that is copied gets no module: the modular jars go to lib/ too.
        copied = os.path.join(self.fixture.dir, "copied")
        result = run(self.fixture.module_command(copied, self.fixture.mods, "demo.hello", **{
            "--runtime": os.path.join(bundle, "jre")}), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(copied)["vmArgs"][:2],
                         ["--module-path=$APPDIR/lib", "-Djdk.module.main=demo.hello"])
        shutil.rmtree(bundle)
        self.assertRunsLikeJava(copied, self.fixture.mods)

    def test_refusals(self):
        f = self.fixture
        mods, auto = f.mods, f.auto
        missing = os.path.join(f.dir, "nowhere")
        cases = [
            # name, module path, module, other options, message
            ("module not found", mods, "demo.absent", {},
             f"module demo.absent not found in module path {mods}"),
            ("no main class in the descriptor", auto, "demo.hello", {},
             "module demo.hello names no main class in its descriptor: give "
             "--module demo.hello/CLASS"),
            ("main class not in the module", mods, "demo.hello/demo.text.Text", {},
             f"main class demo.text.Text not found in module demo.hello ({mods}/demo.hello.jar)"),
            ("missing module path", missing, "demo.hello", {},
             f"module path directory {missing} not found"),
            ("module path without jars", os.path.join(f.dir, "classes"), "demo.hello", {},
             f"no jars in module path {f.dir}/classes"),
            ("bad module name", mods, "demo-hello", {}, "bad module name 'demo-hello' in --module"),
            ("with --jar", mods, "demo.hello", {"--jar": f.app_jar},
             "--jar cannot be combined with --module: a modular application's jars are on "
             "--module-path, its main class in --module MOD/CLASS"),
            ("with --main-class", mods, "demo.hello", {"--main-class": "demo.hello.Hello"},
             "--main-class cannot be combined with --module: a modular application's jars are on "
             "--module-path, its main class in --module MOD/CLASS"),
        ]
        for name, module_path, module, overrides, message in cases:
            with self.subTest(name):
                output = os.path.join(f.dir, "out")
                result = run(f.module_command(output, module_path, module, **overrides))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        output = os.path.join(f.dir, "out")
        for name, command, message in [
                ("module path without module",
                 f.bundle_command(output) + ["--module-path", mods], "--module-path needs --module"),
                ("module without module path",
                 f.bundle_command(output, **{"--jar": None, "--main-class": None})
                 + ["--module", "demo.hello"], "--module needs --module-path"),
                ("class-data archive of a module path",
                 f.module_command(output, auto, "demo.hello/demo.hello.Hello") + ["--cds"],
                 "--cds needs module demo.hello linked into the runtime (by jlink, every jar of "
                 "the module path a module with a descriptor): the JVM uses an archive of a "
                 "module path only where it was made")]:
            with self.subTest(name):
                result = run(command, timeout=240)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))


if __name__ == "__main__":
    unittest.main()
