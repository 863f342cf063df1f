"""Hostile files where kelvo-bundle reads one: FIFOs, devices, symbolic-link loops,
directories, files beyond the launcher's 64 MiB and JSON nested 100,000 deep, given to
the build (--add-launcher, --jar, --copyright, --icon) and planted in a finished bundle
for --check. Each is one error line or one problem, never a wait, a growing read or a
traceback; every run has a time limit that only a hang reaches.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import shutil
import subprocess
import unittest

from kelvo_bundle_test import Fixture, fake_elf, run

# A run that reaches this has waited on a FIFO or read an endless file.
HANG = 30
DEEP = "[" * 100000 + "]" * 100000


def plant(kind, path):
    """Puts a hostile file of the kind at path (a missing parent is made)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.remove(path)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    elif kind == "loop":
        os.symlink(os.path.basename(path), path)
    elif kind == "directory":
        os.mkdir(path)
    elif kind == "large":
        with open(path, "wb") as f:
            f.truncate((64 << 20) + 1)
    elif kind == "missing":
        pass
    elif kind == "deep":
        with open(path, "w", encoding="utf-8") as f:
            f.write(DEEP)
    return path


LOOP = "Too many levels of symbolic links"
REASONS = {"fifo": "a FIFO, not a regular file", "device": "a character device, not a regular file",
           "loop": LOOP, "directory": "a directory, not a regular file",
           "large": "larger than 64 MiB"}


class HostileInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.launcher = fake_elf(os.path.join(cls.fixture.dir, "bin", "kelvo"), 62)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_build_inputs(self):
        d = os.path.join(self.fixture.dir, "hostile")
        package = ["--deb", "--app-version", "1.0", "--maintainer", "Jane Doe <jane@example.org>",
                   "--description", "greets"]
        cases = [
            # name, kind, file name, the options that take it, message
            *[(f"launcher file {kind}", kind, "w.properties", lambda f: ["--add-launcher", f"w={f}"],
               f"launcher w: cannot read {{file}}: {reason}") for kind, reason in REASONS.items()],
            ("launcher JSON nested 100,000 deep", "deep", "w.json",
             lambda f: ["--add-launcher", f"w={f}"], "launcher w: {file} is nested too deeply to be read"),
            ("jar FIFO", "fifo", "x.jar", lambda f: ["--jar", f], "jar {file}: a FIFO, not a regular file"),
            ("jar device", "device", "x.jar", lambda f: ["--jar", f],
             "jar {file}: a character device, not a regular file"),
            ("jar loop", "loop", "x.jar", lambda f: ["--jar", f], f"jar {{file}}: {LOOP}"),
            ("copyright FIFO", "fifo", "COPYING", lambda f: package + ["--copyright", f],
             "copyright file {file}: a FIFO, not a regular file"),
            ("copyright endless", "device", "COPYING", lambda f: package + ["--copyright", f],
             "copyright file {file}: a character device, not a regular file"),
            ("copyright too large", "large", "COPYING", lambda f: package + ["--copyright", f],
             "copyright file {file}: larger than 64 MiB"),
            ("icon FIFO", "fifo", "icon.png", lambda f: package + ["--desktop", "--icon", f],
             "icon {file}: a FIFO, not a regular file"),
        ]
        for name, kind, file_name, options, message in cases:
            with self.subTest(name):
                shutil.rmtree(d, ignore_errors=True)
                file = plant(kind, os.path.join(d, file_name))
                output = os.path.join(self.fixture.dir, "out")
                result = run(self.fixture.bundle_command(output, **{"--launcher": self.launcher})
                             + options(file), timeout=HANG)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message.format(file=file)}\n"))
                self.assertFalse(os.path.lexists(output))


    def test_link_loop_in_a_directory_of_jars(self):
        d = os.path.join(self.fixture.dir, "loop-input")
        shutil.rmtree(d, ignore_errors=True)
        loop = plant("loop", os.path.join(d, "x.jar"))
        for option in ("--input", "--module-path"):
            with self.subTest(option):
                output = os.path.join(self.fixture.dir, "out")
                options = {"--launcher": self.launcher, "--jar": None, option: d,
                           "--main-class": None}
                extra = ["--module", "demo.hello"] if option == "--module-path" else []
                result = run(self.fixture.bundle_command(output, **options) + extra, timeout=HANG)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: cannot read {loop}: {LOOP}\n"))


class HostileBundleTest(unittest.TestCase):
    """One bundle made; each case plants its file in a copy of it (hard links) for --check."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.bundle = os.path.join(cls.fixture.dir, "greeter")
        cls.result = run(cls.fixture.bundle_command(cls.bundle), timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_check(self):
        self.assertEqual((self.result.returncode, self.result.stderr), (0, ""))
        element = "config.json: 'classPath' element 1, lib/words.jar,"
        cases = [
            # name, kind, the file in the bundle, the one problem
            *[(f"config.json {kind}", kind, "config.json", f"config.json: cannot be read: {reason}")
              for kind, reason in REASONS.items()],
            ("config.json nested 100,000 deep", "deep", "config.json",
             "config.json: nested too deeply to be checked"),
            ("jar FIFO", "fifo", "lib/words.jar", f"{element} cannot be read: a FIFO, not a regular file"),
            ("jar device", "device", "lib/words.jar",
             f"{element} cannot be read: a character device, not a regular file"),
            ("jar loop", "loop", "lib/words.jar",
             f"{element} does not exist: a symbolic link that leads nowhere or in a loop"),
            ("release endless", "device", "jre/release",
             "jre/release cannot be read: a character device, not a regular file"),
            ("release FIFO", "fifo", "jre/release", "jre/release cannot be read: a FIFO, not a regular file"),
            ("release loop", "loop", "jre/release", f"jre/release cannot be read: {LOOP}"),
            ("runtime image FIFO", "fifo", "jre/lib/modules",
             "jre/lib/modules cannot be read: a FIFO, not a regular file"),
            ("runtime image deleted", "missing", "jre/lib/modules",
             "jre/lib/modules is missing: the runtime is broken, no JVM starts without its classes"),
            ("link loop beside the launcher", "loop", "extra", f"extra is a symbolic link in a loop: {LOOP}"),
        ]
        for name, kind, file, problem in cases:
            with self.subTest(name):
                copy = self.copy()
                plant(kind, os.path.join(copy, file))
                self.assertChecked(copy, problem)

    def test_argument_file_fifo(self):
        # kelvo-json, which expands the argument files as the launcher does, would wait on it.
        copy = self.copy()
        config = os.path.join(copy, "config.json")
        with open(config, encoding="utf-8") as f:
            data = json.load(f)
        element = len(data["classPath"])
        data["classPath"].append("lib/more.txt")
        os.remove(config)  # a hard link to the bundle's own
        with open(config, "w", encoding="utf-8") as f:
            json.dump(data, f)
        plant("fifo", os.path.join(copy, "lib", "more.txt"))
        self.assertChecked(copy, f"config.json: 'classPath' element {element}, the argument file "
                           "lib/more.txt, cannot be read: a FIFO, not a regular file")

    def copy(self):
        """A copy of the bundle, its files hard links to the bundle's."""
        copy = os.path.join(self.fixture.dir, "planted")
        shutil.rmtree(copy, ignore_errors=True)
        subprocess.run(["cp", "-al", self.bundle, copy], check=True)
        return copy

    def assertChecked(self, copy, problem):
        result = run([os.environ["KELVO_BUNDLE"], "--check", copy, "--quiet"], timeout=HANG)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, problem + "\n", ""))


if __name__ == "__main__":
    unittest.main()
