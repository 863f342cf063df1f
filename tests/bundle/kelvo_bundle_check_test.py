"""kelvo-bundle --check end to end: a bundle made by kelvo-bundle passes; the same bundle
with every fault the check knows planted gets the whole report; kelvo-bundle refuses a
bundle that would fail it.

Environment: that of every end-to-end test here (helpers.py).
"""
import json
import os
import shutil
import unittest
import zipfile

from helpers import BUNDLE, Fixture, fake_elf, left_behind, run


class BundleCheckTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.bundle = os.path.join(cls.fixture.dir, "good")
        result = run(cls.fixture.bundle_command(cls.bundle), timeout=240)
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def check(self, bundle, *flags):
        result = run([BUNDLE, "--check", bundle, *flags], timeout=240)
        return result.returncode, result.stdout, result.stderr

    def test_bundle_made_passes(self):
        self.assertEqual(self.check(self.bundle),
                         (0, "", f"kelvo-bundle: checking the bundle {self.bundle}\n"))
        self.assertEqual(self.check(self.bundle, "--quiet"), (0, "", ""))

    def plant_faults(self, bundle):
        """Copies the good bundle and plants in it every fault that leaves config.json
        readable."""
        shutil.copytree(self.bundle, bundle, symlinks=True)
        lib = os.path.join(bundle, "lib")
        classes = self.fixture.classes
        with zipfile.ZipFile(os.path.join(lib, "faults.jar"), "w") as jar:
            for name in ("NoMain", "Records"):
                jar.write(os.path.join(classes, "demo", "faults", name + ".class"),
                          f"demo/faults/{name}.class")
        self.newer_jar(os.path.join(lib, "newer.jar"))
        os.link(os.path.join(bundle, "greeter"), os.path.join(bundle, "greeter-absent"))
        os.symlink("greeter", os.path.join(bundle, "greeter-link"))
        config = {
            "classPath": ["lib/greeter.jar", "lib/words.jar", "lib/gone.jar", "lib/gone.txt",
                          "lib/*", "lib/newer.jar", "lib/faults.jar"],
            "mainClass": "demo.faults.NoMain",
            "vmArgs": "-Xmx64m",
            "launchers": {
                "greeter-absent": {"mainClass": "demo.Absent", "workingDirectory": "caller",
                                   "vmArgs": ["@opts.txt", "--module-path", "mods",
                                              "-XX:SharedArchiveFile=app.jsa", "-cp", "lib",
                                              "--module-path=mods"]},
                "greeter-link": {"mainClass": "demo.greet.Greeter",
                                 "vmArgs": ["-XX:SharedArchiveFile=$APPDIR/app.jsa",
                                            "--module-path=$APPDIR/gone"]},
                "greeter-gone": {"workingDirectory": "home", "arguments": "x"},
            },
        }
        with open(os.path.join(bundle, "config.json"), "w") as f:
            json.dump(config, f, indent=2)
        os.unlink(os.path.join(bundle, "jre", "lib", "amd64", "server", "libjvm.so"))
        fake_elf(os.path.join(bundle, "jre", "lib", "libarm.so"), 183)

    def test_every_fault_planted(self):
        bundle = os.path.join(self.fixture.dir, "faults")
        self.plant_faults(bundle)
        config = "config.json: "
        # The launchers in the order of the launcher's parser, which sorts the members of
        # an object (the shorter key first).
        self.assertEqual(self.check(bundle, "--quiet"), (1, "".join(line + "\n" for line in [
            "jre/lib/amd64/server/libjvm.so is missing: the launcher opens it (link it to "
            "../../server/libjvm.so)",
            "the runtime holds 1 ELF file for aarch64, the launcher is for x86-64: "
            "jre/lib/libarm.so",
            config + "'vmArgs' is not an array: the launcher ignores it",
            config + "launchers.greeter-gone: no launcher of that name in the bundle",
            # The launcher's own error, the first it finds.
            config + "launchers.greeter-gone: the launcher stops with: Error: 'launchers' entry "
            "'greeter-gone': 'arguments' is not an array in config!",
            config + "launchers.greeter-link: greeter-link is a symbolic link, so it runs under "
            "the name of its target and never with this entry: make it a hard link or a copy",
            config + "launchers.greeter-link: 'vmArgs' element 0: the archive app.jsa does not "
            "exist: the JVM starts without it",
            config + "launchers.greeter-link: 'vmArgs' element 1: the module path entry gone "
            "does not exist",
            config + "launchers.greeter-absent: 'vmArgs' element 0, @opts.txt: an argument file, "
            "which only the java command reads; the JVM ignores it",
            config + "launchers.greeter-absent: 'vmArgs' element 1, --module-path: an option of "
            "two words, which only the java command takes; the JVM ignores both: write "
            "--module-path=VALUE in one element",
            config + "launchers.greeter-absent: 'vmArgs' element 3: the archive app.jsa is "
            "relative, so looked for in the caller's directory: write $APPDIR/app.jsa",
            config + "launchers.greeter-absent: 'vmArgs' element 4, -cp: the JVM ignores it and "
            "the word after it: the class path belongs in 'classPath'",
            config + "launchers.greeter-absent: 'vmArgs' element 6: the module path entry mods "
            "is relative, so looked for in the caller's directory: write $APPDIR/mods",
            config + "'classPath' element 2, lib/gone.jar, does not exist",
            config + "'classPath' element 3, the argument file lib/gone.txt, does not exist",
            config + "'classPath' element 4, lib/*: a wildcard, which only the java command "
            "expands; the JVM looks for a file named '*': list the jars",
            config + "main class demo.faults.NoMain (lib/faults.jar) has no static void "
            "main(String[])",
            config + "launchers.greeter-absent: main class demo.Absent is in no jar or directory "
            "of the class path",
            "lib/newer.jar: 1 class file for Java 21 (version 65), newer than the runtime's "
            "Java 17 loads: demo/newer/Words.class",
            "the runtime lacks modules the jars need: java.sql",
        ]), ""))

        # The runtime's JVM library for another processor, and a config.json that does not
        # parse: the parser's position, as kelvo-json (the launcher's parser) gives it.
        library = os.path.join(bundle, "jre", "lib", "server", "libjvm.so")
        os.unlink(library)
        fake_elf(library, 183)
        os.symlink("../../server/libjvm.so",
                   os.path.join(bundle, "jre", "lib", "amd64", "server", "libjvm.so"))
        with open(os.path.join(bundle, "config.json"), "w") as f:
            f.write('{\n  "classPath": ["lib/greeter.jar"],\n  "mainClass" "demo.greet.Greeter"\n}\n')
        self.assertEqual(self.check(bundle, "--quiet"), (1, "".join(line + "\n" for line in [
            "jre/lib/amd64/server/libjvm.so is for aarch64, the launcher for x86-64",
            "the runtime holds 1 ELF file for aarch64, the launcher is for x86-64: "
            "jre/lib/libarm.so",
            "config.json:3:15: expected :",
        ]), ""))

        # A key given twice: the launcher takes the first, whatever a JSON reader takes.
        with open(os.path.join(bundle, "config.json"), "w") as f:
            f.write('{"classPath": ["lib/greeter.jar", "lib/words.jar"], "mainClass": '
                    '"demo.Missing", "mainClass": "demo.greet.Greeter"}\n')
        self.assertEqual(self.check(bundle, "--quiet"), (1, "".join(line + "\n" for line in [
            "jre/lib/amd64/server/libjvm.so is for aarch64, the launcher for x86-64",
            "the runtime holds 1 ELF file for aarch64, the launcher is for x86-64: "
            "jre/lib/libarm.so",
            config + "mainClass is given more than once: the launcher takes the first",
            config + "main class demo.Missing is in no jar or directory of the class path",
        ]), ""))

    def test_refusals(self):
        cases = [
            ("no directory", os.path.join(self.fixture.dir, "nowhere"),
             f"bundle {self.fixture.dir}/nowhere is not a directory"),
        ]
        for name, bundle, message in cases:
            with self.subTest(name):
                self.assertEqual(self.check(bundle), (1, "", f"kelvo-bundle: error: {message}\n"))
        # The options of a build are not taken with --check.
        result = run([BUNDLE, "--check", self.bundle, "--name", "x"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (2, "", "kelvo-bundle: error: unrecognized arguments: --name x\n"))

    def newer_jar(self, path):
        """Writes a jar with a class compiled for Java 21 (class file version 65)."""
        with open(os.path.join(self.fixture.classes, "demo", "words", "Words.class"),
                  "rb") as f:
            data = f.read()
        with zipfile.ZipFile(path, "w") as jar:
            jar.writestr("demo/newer/Words.class", data[:6] + (65).to_bytes(2, "big") + data[8:])
        return path

    def test_bundle_that_fails_the_check_is_refused(self):
        # The class file versions are known once the runtime is made: refused then, with
        # nothing left.
        output = os.path.join(self.fixture.dir, "refused")
        newer = self.newer_jar(os.path.join(self.fixture.dir, "newer.jar"))
        result = run(self.fixture.bundle_command(output, **{"--jar": [
            self.fixture.app_jar, self.fixture.words_jar, newer]}), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", (
            "kelvo-bundle: error: the bundle made fails its check: lib/newer.jar: 1 class file "
            "for Java 21 (version 65), newer than the runtime's Java 17 loads: "
            "demo/newer/Words.class\n")))
        self.assertFalse(os.path.lexists(output))
        self.assertEqual(left_behind(self.fixture.dir), [])

    def test_java_only_options_refused_before_anything_is_made(self):
        # java takes a two-word option, so the JVM option check would pass it; the bundle
        # would not.
        output = os.path.join(self.fixture.dir, "refused")
        result = run(self.fixture.bundle_command(output, **{"--vm-arg": [
            "--add-opens", "java.base/java.lang=ALL-UNNAMED"]}))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", (
            "kelvo-bundle: error: --vm-arg --add-opens: an option of two words, which only the "
            "java command takes; the JVM ignores both: write --add-opens=VALUE in one element\n")))
        self.assertFalse(os.path.lexists(output))

if __name__ == "__main__":
    unittest.main()
