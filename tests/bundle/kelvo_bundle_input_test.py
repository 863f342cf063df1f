"""kelvo-bundle --input, --main-jar and a lone --jar end to end: bundles made from jars
and directories of jars (the layouts of `mvn package` with copied dependencies and of a
Gradle installDist) run as `java` runs the same jars, a long class path goes into an
argument file. Their refusals are rows of unit/refusals_test.py.

Environment: that of every end-to-end test here (helpers.py).
"""
import json
import os
import unittest
import zipfile

from helpers import ARGS, JAVA, Fixture, fixture, run


class InputFixture(Fixture):
    """The fixture's classes, also as a main jar whose manifest names the main class."""

    def __init__(self):
        super().__init__()
        self.main_jar = fixture("main", "greeter.jar")

    def directory(self, name, jars=(), fillers=0):
        """A directory holding copies of jars and empty filler jars."""
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        for jar in jars:
            with open(jar, "rb") as source, open(os.path.join(path, os.path.basename(jar)),
                                                 "wb") as target:
                target.write(source.read())
        for i in range(fillers):
            with zipfile.ZipFile(os.path.join(path, f"filler-{i:03d}.jar"), "w") as archive:
                archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        return path

    def input_command(self, output, *options):
        return self.bundle_command(output, **{"--jar": None, "--main-class": None}) + list(options)


class BundleInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = InputFixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def config(self, bundle):
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            return json.load(f)

    def assertRunsLikeJava(self, bundle, jars):
        expected = run([JAVA, "-cp", ":".join(jars), "-Dgreeter.mode=bundled", "-Xss1m",
                        "demo.greet.Greeter", *ARGS])
        self.assertEqual(expected.returncode, 0, expected.stderr)
        result = run([os.path.join(bundle, "greeter"), *ARGS])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))

    def test_maven_and_gradle_layouts(self):
        f = self.fixture
        # mvn package with dependency:copy-dependencies: the main jar in target/, the
        # others in target/dependency/.
        target = f.directory("maven/target", [f.main_jar])
        dependency = f.directory("maven/target/dependency", [f.words_jar])
        bundle = os.path.join(f.dir, "from-maven")
        result = run(f.input_command(bundle, "--input", target, "--input", dependency,
                                     "--main-jar", "greeter.jar"), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(bundle), {
            "classPath": ["lib/greeter.jar", "lib/words.jar"],
            "mainClass": "demo.greet.Greeter",
            "vmArgs": ["-Dgreeter.mode=bundled", "-Xss1m"],
            "workingDirectory": "caller",
        })
        self.assertRunsLikeJava(bundle, [os.path.join(target, "greeter.jar"),
                                         os.path.join(dependency, "words.jar")])

        # Gradle installDist: every jar in build/install/APP/lib, sorted by name; the
        # main jar stays where it sorts, and --main-class needs no --main-jar.
        lib = f.directory("gradle/build/install/greeter/lib", [f.words_jar, f.main_jar])
        bundle = os.path.join(f.dir, "from-gradle")
        result = run(f.input_command(bundle, "--input", lib, "--main-class",
                                     "demo.greet.Greeter"), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(bundle)["classPath"], ["lib/greeter.jar", "lib/words.jar"])
        self.assertRunsLikeJava(bundle, [os.path.join(lib, "greeter.jar"),
                                         os.path.join(lib, "words.jar")])

    def test_main_jar_without_input(self):
        f = self.fixture
        bundle = os.path.join(f.dir, "main-jar")
        # A path, put first on the class path, before the jars of --jar.
        result = run(f.input_command(bundle, "--jar", f.words_jar, "--main-jar", f.main_jar),
                     timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(bundle)["classPath"], ["lib/greeter.jar", "lib/words.jar"])
        self.assertEqual(self.config(bundle)["mainClass"], "demo.greet.Greeter")
        self.assertRunsLikeJava(bundle, [f.main_jar, f.words_jar])

    def test_lone_jar_gives_the_main_class(self):
        # A lone --jar is the main jar: its manifest names the main class.
        f = self.fixture
        whole = fixture("greeter-all.jar")
        bundle = os.path.join(f.dir, "lone-jar")
        result = run(f.input_command(bundle, "--jar", whole), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.config(bundle)["classPath"], ["lib/greeter-all.jar"])
        self.assertEqual(self.config(bundle)["mainClass"], "demo.greet.Greeter")
        self.assertRunsLikeJava(bundle, [whole])

    def test_class_path_argument_file_beyond_64_jars(self):
        f = self.fixture
        for fillers, in_file in ((62, False), (63, True)):
            with self.subTest(jars=fillers + 2):
                lib = f.directory(f"many-{fillers}", [f.main_jar, f.words_jar], fillers)
                bundle = os.path.join(f.dir, f"many-{fillers}-bundle")
                result = run(f.input_command(bundle, "--input", lib, "--main-jar",
                                             "greeter.jar"), timeout=240)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                names = sorted(os.listdir(lib))
                entries = ["lib/" + n for n in names]
                self.assertEqual(entries[0], "lib/filler-000.jar")
                if in_file:
                    self.assertEqual(self.config(bundle)["classPath"], ["lib/classpath.txt"])
                    with open(os.path.join(bundle, "lib", "classpath.txt"), encoding="utf-8") as c:
                        self.assertEqual(c.read(), "-classpath " + ":".join(entries) + "\n")
                else:
                    self.assertEqual(self.config(bundle)["classPath"], entries)
                    self.assertFalse(os.path.exists(os.path.join(bundle, "lib", "classpath.txt")))
                self.assertRunsLikeJava(bundle, [os.path.join(lib, n) for n in names])


if __name__ == "__main__":
    unittest.main()
