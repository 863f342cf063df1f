"""kelvo-bundle's further launchers (--add-launcher), default arguments (--arguments) and
working directory (--working-directory) end to end: the fixture with two further
launchers, run under each name from another directory; rhino run on a file in the
user's directory; Debian's groovy made into groovy and groovysh in one bundle and one
package, each run from /usr/bin; refusals with their whole message.

Environment: as kelvo_bundle_test.py. Debian's groovy and rhino packages must be
installed (scripts/run-tests installs them).
"""
import json
import os
import unittest

from kelvo_bundle_test import (BUNDLE, JDK, LAUNCHER, Fixture, fake_elf, run,
                               run_through_usr_bin)

JAVA = os.path.join(JDK, "bin", "java")
GROOVY_LIB = "/usr/share/groovy/lib"
RHINO_JAR = "/usr/share/java/rhino.jar"
# The package takes the place of Debian's groovy, which the machine has installed.
DEB_OPTIONS = ["--deb", "--deb-version", "2.4.21-1", "--maintainer", "Jane Doe <jane@example.org>",
               "--description", "Groovy scripts and shell", "--replaces", "groovy"]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def on_path(directory, bundle, *names):
    """Links each launcher of the bundle into directory, as a package's /usr/bin does."""
    os.makedirs(directory, exist_ok=True)
    for name in names:
        os.symlink(os.path.join(bundle, name), os.path.join(directory, name))
    return dict(os.environ, PATH=directory + os.pathsep + os.environ["PATH"])


class LauncherOptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.words = write(os.path.join(d, "words.properties"),
                          "# the words program, with its own options and arguments\n"
                          "main-class = demo.words.Words\n"
                          "java-options = -Dgreeter.mode=words \\\n    -Xss2m\n"
                          "arguments = a 'b c'\n")
        cls.words_json = write(os.path.join(d, "words.json"), json.dumps({
            "mainClass": "demo.words.Words", "vmArgs": ["-Dgreeter.mode=json"],
            "workingDirectory": "bundle"}))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_two_further_launchers_run_under_each_name(self):
        bundle = os.path.join(self.fixture.dir, "three")
        result = run(self.fixture.bundle_command(bundle) + [
            "--arguments", "default", "--arguments", "-x",
            "--add-launcher", f"words={self.words}",
            "--add-launcher", f"words-json={self.words_json}"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {
                "classPath": ["lib/greeter.jar", "lib/words.jar"],
                "mainClass": "demo.greet.Greeter",
                "vmArgs": ["-Dgreeter.mode=bundled", "-Xss1m"],
                "workingDirectory": "caller",
                "arguments": ["default", "-x"],
                "launchers": {
                    "words": {"mainClass": "demo.words.Words",
                              "vmArgs": ["-Dgreeter.mode=words", "-Xss2m"],
                              "arguments": ["a", "b c"]},
                    "words-json": {"mainClass": "demo.words.Words",
                                   "vmArgs": ["-Dgreeter.mode=json"],
                                   "workingDirectory": "bundle"},
                },
            })
        # One launcher file under three names.
        inodes = {os.stat(os.path.join(bundle, n)).st_ino for n in ("greeter", "words", "words-json")}
        self.assertEqual(len(inodes), 1)

        # Through links on PATH, from a third directory: each runs its own entry there.
        elsewhere = os.path.join(self.fixture.dir, "elsewhere")
        env = on_path(os.path.join(self.fixture.dir, "bin"), bundle, "greeter", "words", "words-json")
        os.mkdir(elsewhere)
        cases = [
            ("top level, default arguments", ["greeter"],
             "greeter on amd64, mode bundled: [default|-x]\n"),
            ("top level, arguments given", ["greeter", "given"],
             "greeter on amd64, mode bundled: [given]\n"),
            ("own options and arguments", ["words"],
             f"words in {elsewhere}, mode words: [a|b c]\n"),
            ("own arguments replaced", ["words", ""], f"words in {elsewhere}, mode words: []\n"),
            ("own directory, top level's arguments", ["words-json"],
             f"words in {bundle}, mode json: [default|-x]\n"),
        ]
        for name, command, output in cases:
            with self.subTest(name):
                result = run(command, cwd=elsewhere, env=env)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, output, ""))

    def test_refusals(self):
        f = self.fixture
        d = f.dir
        launcher = fake_elf(os.path.join(d, "fake", "kelvo"), 62)
        unknown = write(os.path.join(d, "unknown.properties"), "main-class=demo.words.Words\nicon=x.png\n")
        twice = write(os.path.join(d, "twice.properties"), "arguments=a\narguments=b\n")
        absent = write(os.path.join(d, "absent.properties"), "main-class=demo.Absent\n")
        quote = write(os.path.join(d, "quote.properties"), "java-options=-Dx='y\n")
        shortcut = write(os.path.join(d, "shortcut.properties"), "linux-shortcut=yes\n")
        json_shortcut = write(os.path.join(d, "shortcut.json"), '{"linuxShortcut": "true"}')
        mode = write(os.path.join(d, "mode.properties"), "working-directory=home\n")
        array = write(os.path.join(d, "array.json"), "[]")
        member = write(os.path.join(d, "member.json"), '{"classPath": ["x.jar"]}')
        types = write(os.path.join(d, "types.json"), '{"vmArgs": "-Xmx1g"}')
        broken = write(os.path.join(d, "broken.json"), '{"mainClass": }')
        argfile = write(os.path.join(d, "argfile.properties"), "java-options=-Xss2m @opts\n")
        missing = os.path.join(d, "missing.properties")
        jars = f"{f.app_jar}, {f.words_jar}"
        cases = [
            ("no file", ["words"], "bad --add-launcher 'words': give NAME=FILE"),
            ("name of the main launcher", [f"greeter={self.words}"], "two launchers named greeter"),
            ("same name twice", [f"w={self.words}", f"w={self.words}"], "two launchers named w"),
            ("name with a slash", [f"bin/w={self.words}"],
             "bad launcher name 'bin/w': it may not contain '/' or start with '.'"),
            ("name of a bundle file", [f"lib={self.words}"],
             "bad launcher name 'lib': the bundle uses that name itself"),
            ("missing file", [f"w={missing}"],
             f"launcher w: cannot read {missing}: No such file or directory"),
            ("unknown property", [f"w={unknown}"],
             f"launcher w: {unknown} has the unknown property 'icon' (known: main-class, "
             "main-jar, java-options, arguments, working-directory, linux-shortcut)"),
            ("bad linux-shortcut", [f"w={shortcut}"],
             f"launcher w: linux-shortcut in {shortcut} is 'yes': give true or false"),
            ("JSON linuxShortcut not a boolean", [f"w={json_shortcut}"],
             f"launcher w: 'linuxShortcut' in {json_shortcut} is not true or false"),
            ("property twice", [f"w={twice}"], f"launcher w: {twice} gives 'arguments' twice"),
            ("main class in no jar", [f"w={absent}"],
             f"launcher w: main class demo.Absent not found in {jars}"),
            ("unbalanced quote", [f"w={quote}"],
             "launcher w: bad java-options: No closing quotation"),
            ("bad working directory", [f"w={mode}"],
             f"launcher w: {mode}: the launcher would stop with: Error: 'launchers' entry "
             "'w': 'workingDirectory' must be \"bundle\" or \"caller\" in config!"),
            ("JSON not an object", [f"w={array}"], f"launcher w: {array} holds no JSON object"),
            ("JSON member not taken", [f"w={member}"],
             f"launcher w: {member} has the unknown member 'classPath' (known: mainClass, "
             "vmArgs, arguments, workingDirectory, linuxShortcut)"),
            ("JSON member of the wrong type", [f"w={types}"],
             f"launcher w: {types}: the launcher would stop with: Error: 'launchers' entry "
             "'w': 'vmArgs' is not an array in config!"),
            ("option java alone takes", [f"w={argfile}"],
             "launcher w: java option @opts: an argument file, which only the java command "
             "reads; the JVM ignores it"),
            ("not JSON", [f"w={broken}"],
             f"launcher w: {broken} is not JSON: Expecting value: line 1 column 15 (char 14)"),
        ]
        output = os.path.join(d, "refused")
        for name, specs, message in cases:
            with self.subTest(name):
                command = f.bundle_command(output, **{"--launcher": launcher})
                for spec in specs:
                    command += ["--add-launcher", spec]
                result = run(command)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))

        # A further launcher's options are tried with the runtime, as the main one's are.
        options = write(os.path.join(d, "options.properties"), "java-options=-Xmx1z\n")
        reference = run([JAVA, "-XX:-IgnoreUnrecognizedVMOptions", "-Xmx1z", "-version"])
        result = run(f.bundle_command(output, **{"--launcher": LAUNCHER})
                     + ["--add-launcher", f"w={options}"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (
            1, "", reference.stdout + reference.stderr + "kelvo-bundle: error: launcher w: the "
            "runtime refuses the JVM options: Invalid maximum heap size: -Xmx1z\n"))
        self.assertFalse(os.path.lexists(output))
        self.assertEqual([n for n in os.listdir(d) if n.startswith(".kelvo-bundle-")], [])


class RhinoBundleTest(unittest.TestCase):
    """rhino hello.js, from the user's directory, as java -cp runs it there."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_script_in_the_users_directory(self):
        self.assertTrue(os.path.isfile(RHINO_JAR), f"{RHINO_JAR} missing (Debian package rhino)")
        bundle = os.path.join(self.fixture.dir, "rhino")
        result = run([BUNDLE, "--name", "rhino", "--main-jar", RHINO_JAR, "--runtime", JDK,
                      "--launcher", LAUNCHER, "--output", bundle, "--quiet"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        home = os.path.join(self.fixture.dir, "home")
        os.mkdir(home)
        write(os.path.join(home, "hello.js"),
              'print("hello from " + java.lang.System.getProperty("user.dir"));\n'
              'print(readFile("words.txt").trim());\n')
        write(os.path.join(home, "words.txt"), "read from the user's directory\n")
        env = on_path(os.path.join(self.fixture.dir, "bin"), bundle, "rhino")
        expected = run([JAVA, "-cp", RHINO_JAR, "org.mozilla.javascript.tools.shell.Main",
                        "hello.js"], cwd=home)
        self.assertEqual((expected.returncode, expected.stdout, expected.stderr),
                         (0, f"hello from {home}\nread from the user's directory\n", ""))
        result = run(["rhino", "hello.js"], cwd=home, env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))


class GroovyBundleTest(unittest.TestCase):
    """Debian's groovy jars: groovy and groovysh in one bundle and one package."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.out = os.path.join(d, "out")
        groovysh = write(os.path.join(d, "groovysh.properties"),
                         "main-class=org.codehaus.groovy.tools.shell.Main\njava-options=-Xss4m\n")
        # The manifests of Debian's groovy jars name optional jars that are not installed.
        cls.result = run([BUNDLE, "--name", "groovy", "--input", GROOVY_LIB,
                          "--skip-missing-class-path", "--main-class", "groovy.ui.GroovyMain",
                          "--add-launcher", f"groovysh={groovysh}", "--runtime", JDK,
                          "--launcher", LAUNCHER, "--output", os.path.join(cls.out, "groovy"),
                          "--quiet", *DEB_OPTIONS], timeout=280)
        cls.deb = os.path.join(cls.out, "groovy_2.4.21-1_amd64.deb")
        cls.jars = sorted(os.path.join(GROOVY_LIB, n) for n in os.listdir(GROOVY_LIB)
                          if os.path.isfile(os.path.join(GROOVY_LIB, n)))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        self.assertTrue(os.path.isdir(GROOVY_LIB), f"{GROOVY_LIB} missing (Debian package groovy)")
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr),
                         (0, "", ""))

    def java(self, main, *arguments, cwd="/"):
        return run([JAVA, "-cp", ":".join(self.jars), main, *arguments], cwd=cwd)

    def test_package_links_both_commands(self):
        result = run(["dpkg-deb", "-c", self.deb])
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = [line.split(None, 5)[5] for line in result.stdout.splitlines()]
        self.assertIn("./usr/bin/groovy -> /opt/groovy/groovy", entries)
        self.assertIn("./usr/bin/groovysh -> /opt/groovy/groovysh", entries)
        # groovysh is the same file as groovy, in the package too, and counted once in its
        # installed size.
        self.assertIn("./opt/groovy/groovysh link to ./opt/groovy/groovy", entries)
        result = run(["dpkg-deb", "-f", self.deb, "Installed-Size"])
        bundle = os.path.join(self.out, "groovy")
        files = {os.stat(os.path.join(d, n)).st_ino: os.path.getsize(os.path.join(d, n))
                 for d, _, names in os.walk(bundle) for n in names
                 if not os.path.islink(os.path.join(d, n))}
        size = sum(files.values()) // 1024
        self.assertTrue(size <= int(result.stdout) <= size + 2 * len(files) + 100,
                        (size, result.stdout))
        self.assertLess(int(result.stdout), size + os.path.getsize(os.path.join(bundle, "groovy")) // 1024)

    def test_each_runs_from_usr_bin_in_the_users_directory(self):
        root = os.path.join(self.fixture.dir, "root")
        result = run(["dpkg-deb", "-x", self.deb, root])
        self.assertEqual(result.returncode, 0, result.stderr)
        home = os.path.join(self.fixture.dir, "home")
        os.mkdir(home)
        write(os.path.join(home, "hello.groovy"),
              'println "hello from " + System.getProperty("user.dir")\n'
              'println new File("words.txt").text.trim()\n')
        write(os.path.join(home, "words.txt"), "read from the user's directory\n")
        cases = [
            ("groovy", ["hello.groovy"], "groovy.ui.GroovyMain",
             f"hello from {home}\nread from the user's directory\n"),
            ("groovysh", ["-V"], "org.codehaus.groovy.tools.shell.Main",
             "@|green Groovy Shell|@ 2.4.21\n"),
        ]
        for command, arguments, main, output in cases:
            with self.subTest(command):
                expected = self.java(main, *arguments, cwd=home)
                self.assertEqual((expected.returncode, expected.stdout), (0, output),
                                 expected.stderr)
                result = run_through_usr_bin(root, command, arguments,
                                             os.path.join(self.fixture.dir, "relinked"), cwd=home)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (expected.returncode, expected.stdout, expected.stderr))


if __name__ == "__main__":
    unittest.main()
