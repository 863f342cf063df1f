"""The tree's own tooling: which JDK the configure step takes and how it refuses
when it finds none, and scripts/check-format, each checked with its whole message.

Environment: KELVO_SOURCE_DIR (the source tree), KELVO_JDK_HOME (the build's JDK),
KELVO_CMAKE (cmake), KELVO_GENERATOR and KELVO_MAKE_PROGRAM (the build's generator and its
program), KELVO_CLANG_FORMAT (clang-format 14).
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["KELVO_SOURCE_DIR"]
JDK = os.environ["KELVO_JDK_HOME"]
CMAKE = os.environ["KELVO_CMAKE"]
GENERATOR = os.environ["KELVO_GENERATOR"]
MAKE_PROGRAM = os.environ["KELVO_MAKE_PROGRAM"]
CLANG_FORMAT = os.environ["KELVO_CLANG_FORMAT"]
CHECK_FORMAT = os.path.join(SOURCE, "scripts", "check-format")


def run(command, env=None, cwd=None, timeout=120):
    return subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd,
                          timeout=timeout)


def environment(**changes):
    """The test's environment without JAVA_HOME, with the changes (None removes)."""
    env = {k: v for k, v in os.environ.items() if k != "JAVA_HOME"}
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def path_without(program):
    """A directory of links to every program on PATH but the one named, as a PATH."""
    directory = tempfile.mkdtemp(prefix="kelvo-tree-path-")
    for entry in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(entry):
            continue
        for name in os.listdir(entry):
            link = os.path.join(directory, name)
            if name != program and not os.path.lexists(link):
                os.symlink(os.path.join(entry, name), link)
    return directory


def cmake_error(output):
    """The text of the first CMake error, its lines joined by single blanks."""
    match = re.search(r"^CMake Error at [^\n]*:\n(.*?)\n(?:Call Stack|\n)", output, re.S | re.M)
    return " ".join(match.group(1).split()) if match else None


class ConfigureTest(unittest.TestCase):
    """The JDK of the build: KELVO_JDK_HOME, else FindJNI's (JAVA_HOME, the JDK of javac on
    PATH); the configure fails with one message when there is none."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-tree-configure-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.empty = os.path.join(self.dir, "not-a-jdk")
        os.mkdir(self.empty)
        self.no_javac = path_without("javac")
        self.addCleanup(shutil.rmtree, self.no_javac)

    def configure(self, args, env):
        build = tempfile.mkdtemp(prefix="build-", dir=self.dir)
        command = [CMAKE, "-S", SOURCE, "-B", build, "-G", GENERATOR,
                   "-DCMAKE_MAKE_PROGRAM=" + MAKE_PROGRAM, "-DKELVO_TESTS=OFF", "-DKELVO_BENCH=OFF", *args]
        return run(command, env=env), build

    def test_jdk_found(self):
        javac_jdk = os.path.dirname(os.path.dirname(os.path.realpath(shutil.which("javac"))))
        cases = [
            ("KELVO_JDK_HOME given", ["-DKELVO_JDK_HOME=" + JDK], environment(), JDK),
            ("KELVO_JDK_HOME before JAVA_HOME", ["-DKELVO_JDK_HOME=" + JDK],
             environment(JAVA_HOME=self.empty), JDK),
            ("FindJNI in JAVA_HOME", [], environment(JAVA_HOME=JDK), JDK),
            ("FindJNI in the JDK of javac on PATH", [], environment(), javac_jdk),
            ("a cross build takes the build machine's JDK",
             ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE, "cmake", "aarch64-linux-gnu.cmake")],
             environment(JAVA_HOME=JDK), JDK),
        ]
        for name, args, env, expected in cases:
            with self.subTest(name):
                result, build = self.configure(args, env)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                self.assertEqual(["-- JDK: " + expected],
                                 [line for line in result.stdout.splitlines()
                                  if line.startswith("-- JDK: ")])
                with open(os.path.join(build, "CMakeCache.txt")) as cache:
                    self.assertIn("KELVO_JDK_HOME:PATH=" + expected + "\n", cache.read())

    def test_no_jdk(self):
        install = "install openjdk-17-jdk-headless, or name a JDK with -DKELVO_JDK_HOME=DIR"
        cases = [
            ("KELVO_JDK_HOME without the headers", ["-DKELVO_JDK_HOME=" + self.empty],
             environment(),
             f"KELVO_JDK_HOME ({self.empty}) is no JDK: it has no include/jni.h and "
             "include/linux/jni_md.h"),
            ("JAVA_HOME without a JDK", [], environment(JAVA_HOME=self.empty),
             f"no JDK found (FindJNI looked in JAVA_HOME ({self.empty})): {install}"),
            # FindJNI's own places depend on the machine: switched off, it finds nothing.
            ("no JAVA_HOME, no javac on PATH, nothing in FindJNI's places",
             ["-DCMAKE_DISABLE_FIND_PACKAGE_JNI=ON"], environment(PATH=self.no_javac),
             "no JDK found (FindJNI looked in its own places (JAVA_HOME is not set, no javac "
             f"on PATH)): {install}"),
        ]
        for name, args, env, message in cases:
            with self.subTest(name):
                result, _ = self.configure(args, env)
                self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                self.assertEqual(message, cmake_error(result.stderr), result.stderr)


class FormatCheckTest(unittest.TestCase):
    """scripts/check-format: the files that clang-format 14 would change, named."""

    GOOD = "int main() { return 0; }\n"
    BAD = "int  main( ){return 0;}\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-tree-format-")
        self.addCleanup(shutil.rmtree, self.dir)
        shutil.copy(os.path.join(SOURCE, ".clang-format"), self.dir)

    def write(self, relative, text, root=None):
        path = os.path.join(root or self.dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def check(self, *args, cwd=None, clang_format=CLANG_FORMAT, script=CHECK_FORMAT):
        env = dict(os.environ, KELVO_CLANG_FORMAT=clang_format)
        return run([script, *args], env=env, cwd=cwd or self.dir)

    def test_named_files(self):
        self.write("good.c", self.GOOD)
        self.write("good.h", self.GOOD)
        self.write("bad.cpp", self.BAD)
        self.write("sub/bad.hpp", self.BAD)
        cases = [
            ("all formatted", ["good.c", "good.h"], 0,
             "check-format: 2 files formatted as .clang-format says\n", ""),
            ("two differ", ["good.c", "bad.cpp", "sub/bad.hpp"], 1, "",
             "check-format: 2 of 3 files differ from .clang-format:\n  bad.cpp\n  sub/bad.hpp\n"
             f"Format them with: {CLANG_FORMAT} -i bad.cpp sub/bad.hpp\n"),
            ("missing file", ["good.c", "gone.c"], 1, "", "check-format: gone.c: no such file\n"),
        ]
        for name, files, status, stdout, stderr in cases:
            with self.subTest(name):
                result = self.check(*files)
                self.assertEqual((status, stdout, stderr),
                                 (result.returncode, result.stdout, result.stderr))
        with open(os.path.join(self.dir, "bad.cpp")) as f:
            self.assertEqual(self.BAD, f.read(), "the check changed a file")

    def test_tree(self):
        # A copy of the script in a git work tree of its own: tracked and new files are
        # checked, ignored ones and the corpora are not, a deleted tracked file is passed over.
        tree = os.path.join(self.dir, "tree")
        for relative in ("scripts/check-format", "scripts/lib/common.sh", ".clang-format"):
            os.makedirs(os.path.dirname(os.path.join(tree, relative)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, relative), os.path.join(tree, relative))
        self.write(".gitignore", "/build*/\n", tree)
        self.write("native/tracked.cpp", self.GOOD, tree)
        self.write("native/deleted.cpp", self.BAD, tree)
        self.write("native/tracked_bad.h", self.BAD, tree)
        self.write("tests/data/corpus.c", self.BAD, tree)
        self.write("bench/data/corpus.h", self.BAD, tree)
        self.write("docs/notes.txt", self.BAD, tree)
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@example.org"]
        for command in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "tree"]):
            result = run(git + command, cwd=tree)
            self.assertEqual(0, result.returncode, result.stderr)
        os.remove(os.path.join(tree, "native", "deleted.cpp"))
        self.write("native/new_bad.c", self.BAD, tree)
        self.write("build-x/generated.c", self.BAD, tree)
        result = self.check(cwd=os.path.join(tree, "docs"),
                            script=os.path.join(tree, "scripts", "check-format"))
        self.assertEqual(
            (1, "", "check-format: 2 of 3 files differ from .clang-format:\n"
             "  native/new_bad.c\n  native/tracked_bad.h\n"
             f"Format them with: {CLANG_FORMAT} -i native/new_bad.c native/tracked_bad.h\n"),
            (result.returncode, result.stdout, result.stderr))

    def test_wrong_clang_format(self):
        self.write("good.c", self.GOOD)
        other = self.write("clang-format-15", "#!/bin/sh\necho 'Debian clang-format version 15.0.6'\n")
        os.chmod(other, 0o755)
        missing = os.path.join(self.dir, "no-clang-format")
        cases = [
            ("another version", other,
             f"check-format: {other} is not version 14: Debian clang-format version 15.0.6\n"),
            ("none", missing,
             f"check-format: {missing} not found: install the Debian package clang-format "
             "(version 14)\n"),
        ]
        for name, program, stderr in cases:
            with self.subTest(name):
                result = self.check("good.c", clang_format=program)
                self.assertEqual((1, "", stderr), (result.returncode, result.stdout, result.stderr))


if __name__ == "__main__":
    unittest.main()
