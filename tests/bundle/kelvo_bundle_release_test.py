"""kelvo-bundle as a release ships it, and its Debian packages.

The build is installed (cmake --install --strip, the layout of the release archives),
packed and unpacked into an empty directory; that copy's bin/kelvo-bundle makes bundles
with the launchers beside it and packages them with --deb. A package is read back with
dpkg-deb, checked by lintian, unpacked into a temporary root and run through its
/usr/bin link (in a mount namespace where the root's /opt is /opt). Refusals of --deb
are checked with their whole message.

Environment: as kelvo_bundle_test.py, and KELVO_BUILD_DIR (the host build to install),
KELVO_CMAKE (its cmake).
"""
import os
import re
import shutil
import subprocess
import tarfile
import unittest

from kelvo_bundle_test import (JDK, Fixture, assert_lintian_clean, fake_elf, plain_file, run,
                               run_through_usr_bin)

BUILD_DIR = os.environ["KELVO_BUILD_DIR"]
CMAKE = os.environ["KELVO_CMAKE"]
GREETING = "greeter on amd64, mode bundled: [one||two words]\n"
DEB_OPTIONS = {"--app-version": "1.4.2-1", "--maintainer": "Jane Doe <jane@example.org>",
               "--description": "prints a greeting"}


def unpacked_release(fixture):
    """Installs the build, packs the prefix as make-release does and unpacks it into an
    empty directory; returns that copy's prefix."""
    staged = os.path.join(fixture.dir, "staged", "kelvo")
    result = run([CMAKE, "--install", BUILD_DIR, "--prefix", staged, "--strip"])
    assert result.returncode == 0, result.stdout + result.stderr
    archive = os.path.join(fixture.dir, "kelvo.tar.gz")
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(staged, arcname="kelvo")
    shutil.rmtree(os.path.dirname(staged))
    empty = os.path.join(fixture.dir, "unpacked")
    os.mkdir(empty)
    with tarfile.open(archive) as tar:
        tar.extractall(empty)
    return os.path.join(empty, "kelvo")


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class ReleaseLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.prefix = unpacked_release(cls.fixture)
        cls.bundler = os.path.join(cls.prefix, "bin", "kelvo-bundle")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def command(self, output, **overrides):
        command = self.fixture.bundle_command(output, **{"--launcher": None, **overrides})
        return [self.bundler] + command[1:]

    def test_bundle_made_with_the_launcher_beside_the_bundler(self):
        launcher = os.path.join(self.prefix, "share", "kelvo", "linux-x86_64", "kelvo")
        bundle = os.path.join(self.fixture.dir, "host")
        result = run(self.command(bundle), timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(file_bytes(os.path.join(bundle, "greeter")), file_bytes(launcher))
        result = run([os.path.join(bundle, "greeter"), "one", "", "two words"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, GREETING, ""))

    def test_other_target_through_a_link_to_the_bundler(self):
        # The bundler is found through a link (as from a directory on PATH) and takes
        # the launcher of the target asked for; without one it names where it looked.
        linked = os.path.join(self.fixture.dir, "on-path", "kelvo-bundle")
        os.makedirs(os.path.dirname(linked))
        os.symlink(self.bundler, linked)
        arm_runtime = os.path.join(self.fixture.dir, "arm-runtime")
        fake_elf(os.path.join(arm_runtime, "lib", "server", "libjvm.so"), 183)
        plain_file(os.path.join(arm_runtime, "lib", "modules"))
        arm_launcher = os.path.join(self.prefix, "share", "kelvo", "linux-aarch64", "kelvo")
        if os.path.exists(arm_launcher):  # a build with KELVO_OTHER_LAUNCHER installs one
            os.remove(arm_launcher)
        options = {"--target": "linux-aarch64", "--runtime": arm_runtime, "--launcher": None}
        missing = os.path.join(self.fixture.dir, "arm-missing")
        result = run([linked] + self.fixture.bundle_command(missing, **options)[1:])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", f"kelvo-bundle: error: launcher {arm_launcher} not found\n"))
        self.assertFalse(os.path.lexists(missing))

        fake_elf(arm_launcher, 183)
        try:
            bundle = os.path.join(self.fixture.dir, "arm")
            result = run([linked] + self.fixture.bundle_command(bundle, **options)[1:])
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
            self.assertEqual(file_bytes(os.path.join(bundle, "greeter")), file_bytes(arm_launcher))
        finally:
            os.remove(arm_launcher)


def load_needs(paths):
    """Returns the libraries the ELF files need and the highest GLIBC_2.x they ask for,
    as objdump -p reads them."""
    libraries, glibc = set(), (2, 0)
    for path in paths:
        result = run(["objdump", "-p", path])
        if result.returncode != 0:
            continue  # not an ELF file
        libraries |= set(re.findall(r"^\s+NEEDED\s+(\S+)$", result.stdout, re.M))
        for minor in re.findall(r"\sGLIBC_2\.(\d+)\b", result.stdout):
            glibc = max(glibc, (2, int(minor)))
    return libraries, glibc


class DebPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.prefix = unpacked_release(cls.fixture)
        cls.out = os.path.join(cls.fixture.dir, "out")
        os.mkdir(cls.out)
        command = cls.fixture.bundle_command(os.path.join(cls.out, "greeter"), quiet=False,
                                             **{"--launcher": None})
        command[0] = os.path.join(cls.prefix, "bin", "kelvo-bundle")
        for option, value in DEB_OPTIONS.items():
            command += [option, value]
        cls.result = run(command + ["--deb"], timeout=240)
        cls.deb = os.path.join(cls.out, "greeter_1.4.2-1_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        # The package is written as the last step.
        steps = ["checking the inputs", "finding the modules the jars need (jdeps)",
                 "linking the runtime: java.base", "copying 2 jars into lib/",
                 "trying the JVM options", "checking the bundle",
                 "writing the package greeter_1.4.2-1_amd64.deb"]
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr),
                         (0, "", "".join(f"kelvo-bundle: {step}\n" for step in steps)))

    def test_written_beside_the_bundle(self):
        self.assertEqual(sorted(os.listdir(self.out)), ["greeter", "greeter_1.4.2-1_amd64.deb"])

    def test_files_are_the_bundle_under_opt_and_a_link(self):
        result = run(["dpkg-deb", "-c", self.deb])
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = {}
        for line in result.stdout.splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            entries[path] = mode
        self.assertEqual(entries.pop("./usr/bin/greeter -> /opt/greeter/greeter")[0], "l")
        self.assertEqual(entries.pop("./usr/share/doc/greeter/copyright"), "-rw-r--r--")
        self.assertEqual(entries.pop("./usr/share/doc/greeter/changelog.Debian.gz"), "-rw-r--r--")
        self.assertEqual(entries.pop("./usr/share/lintian/overrides/greeter"), "-rw-r--r--")
        for directory in ("./", "./opt/", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/",
                          "./usr/share/doc/greeter/", "./usr/share/lintian/",
                          "./usr/share/lintian/overrides/"):
            self.assertEqual(entries.pop(directory), "drwxr-xr-x", directory)
        # What is left is the bundle, entry for entry.
        bundle = os.path.join(self.out, "greeter")
        expected = {"./opt/greeter/"}
        for directory, dirs, names in os.walk(bundle):
            place = "./opt/greeter/" + os.path.relpath(directory, bundle) + "/"
            place = place.replace("/./", "/")
            for name in names + dirs:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    expected.add(f"{place}{name} -> {os.readlink(path)}")
                else:
                    expected.add(place + name + ("/" if os.path.isdir(path) else ""))
        self.assertEqual(set(entries), expected)
        self.assertIn("./opt/greeter/jre/lib/amd64/server/libjvm.so -> ../../server/libjvm.so", entries)
        self.assertEqual(entries["./opt/greeter/greeter"], "-rwxr-xr-x")
        self.assertEqual(entries["./opt/greeter/lib/greeter.jar"], "-rw-r--r--")

    def test_control_fields(self):
        result = run(["dpkg-deb", "-f", self.deb])
        self.assertEqual(result.returncode, 0, result.stderr)
        fields = dict(re.findall(r"^(\S+): (.*(?:\n .*)*)", result.stdout, re.M))
        installed_size = int(fields.pop("Installed-Size"))
        depends = fields.pop("Depends")
        self.assertEqual(fields, {
            "Package": "greeter",
            "Version": "1.4.2-1",
            "Architecture": "amd64",
            "Maintainer": "Jane Doe <jane@example.org>",
            "Section": "misc",
            "Priority": "optional",
            "Description": "prints a greeting\n greeter is a Java application, started by its own "
                           "launcher with the Java\n runtime it carries in /opt/greeter.",
        })
        bundle = os.path.join(self.out, "greeter")
        files = [os.path.join(d, n) for d, _, names in os.walk(bundle) for n in names
                 if not os.path.islink(os.path.join(d, n))]
        size = sum(os.path.getsize(f) for f in files) // 1024
        self.assertTrue(size <= installed_size <= size + 2 * len(files) + 100, (size, installed_size))

        # The packages are those that provide, on this machine, each library the launcher
        # and the runtime need and do not hold themselves.
        libraries, glibc = load_needs(files)
        own = {os.path.basename(f) for f in files}
        packages = set()
        for library in libraries - own:
            owners = [run(["dpkg-query", "-S", os.path.join(d, library)])
                      for d in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64")]
            found = [r.stdout.split(":")[0] for r in owners if r.returncode == 0]
            self.assertTrue(found, f"no package on this machine has {library}")
            packages.add(found[0])
        expected = sorted(p + (f" (>= {glibc[0]}.{glibc[1]})" if p == "libc6" else "") for p in packages)
        self.assertEqual(depends.split(", "), expected)
        self.assertIn("zlib1g", packages)

    def test_runs_through_usr_bin_once_unpacked(self):
        root = os.path.join(self.fixture.dir, "root")
        result = run(["dpkg-deb", "-x", self.deb, root])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.readlink(os.path.join(root, "usr", "bin", "greeter")), "/opt/greeter/greeter")
        result = run_through_usr_bin(root, "greeter", ["one", "", "two words"],
                                     os.path.join(self.fixture.dir, "relinked"))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, GREETING, ""))

    def test_lintian_finds_no_error(self):
        assert_lintian_clean(self, self.deb)


class DebRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        # The launcher is only looked at, so these tests need no built one.
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), 62)
        cls.taken = os.path.join(d, "taken")
        os.mkdir(cls.taken)
        with open(os.path.join(cls.taken, "greeter_1.4.2-1_amd64.deb"), "w") as f:
            f.write("an older package\n")
        cls.a_file = plain_file(os.path.join(d, "a-file"))

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        d = self.fixture.dir
        name_rule = ("a Debian package name is two or more lowercase letters, digits and '+', '-', "
                     "'.', starting with a letter or digit")
        version_rule = ("a Debian version starts with a digit and holds letters, digits and '.', "
                        "'+', '~' ('-' only before a revision, ':' only after an epoch)")
        long_synopsis = "x" * 81
        cases = [
            ("uppercase name", {"--name": "Greeter"}, f"bad package name 'Greeter': {name_rule}"),
            ("one-letter name", {"--name": "g"}, f"bad package name 'g': {name_rule}"),
            ("name starting with +", {"--name": "+greeter"}, f"bad package name '+greeter': {name_rule}"),
            ("name with underscore", {"--name": "my_greeter"},
             f"bad package name 'my_greeter': {name_rule}"),
            ("version starting with a letter", {"--app-version": "v1.0"},
             f"bad package version 'v1.0': {version_rule}"),
            ("empty version", {"--app-version": ""},
             "bad application version '': a version is one word of printable ASCII characters"),
            ("version with a space", {"--app-version": "1.0 beta"},
             "bad application version '1.0 beta': a version is one word of printable ASCII "
             "characters"),
            ("empty revision", {"--app-version": "1.0-"}, f"bad package version '1.0-': {version_rule}"),
            ("colon without epoch", {"--app-version": "1.0:2"},
             f"bad package version '1.0:2': {version_rule}"),
            ("epoch not a number", {"--deb-version": "a:1.0"},
             f"bad package version 'a:1.0': {version_rule}"),
            ("no version", {"--app-version": None}, "--deb needs --app-version"),
            ("no maintainer", {"--maintainer": None}, "--deb needs --maintainer"),
            ("no description", {"--description": None}, "--deb needs --description"),
            ("maintainer without address", {"--maintainer": "Jane Doe"},
             "bad maintainer 'Jane Doe': give a name and an address on one line, as "
             "'Jane Doe <jane@example.org>'"),
            ("maintainer without name", {"--maintainer": "<jane@example.org>"},
             "bad maintainer '<jane@example.org>': give a name and an address on one line, "
             "as 'Jane Doe <jane@example.org>'"),
            ("maintainer of two lines", {"--maintainer": "Jane Doe\n<jane@example.org>"},
             "bad maintainer 'Jane Doe\\n<jane@example.org>': give a name and an address on "
             "one line, as 'Jane Doe <jane@example.org>'"),
            ("synopsis of two lines", {"--description": "one\ntwo"},
             "bad description 'one\\ntwo': the synopsis is one line of 1 to 80 characters "
             "(--long-description gives more)"),
            ("synopsis too long", {"--description": long_synopsis},
             f"bad description '{long_synopsis}': the synopsis is one line of 1 to 80 characters "
             "(--long-description gives more)"),
            ("unknown section", {"--section": "apps"},
             "bad section 'apps': choose from admin, comm, database, devel, doc, editors, education, "
             "games, graphics, java, mail, math, misc, net, science, sound, text, utils, video, web, x11"),
            ("missing copyright file", {"--copyright": os.path.join(d, "COPYING")},
             f"copyright file {d}/COPYING not found"),
            ("package exists", {"--deb-output": self.taken},
             f"package {self.taken}/greeter_1.4.2-1_amd64.deb already exists"),
            ("package directory is a file", {"--deb-output": self.a_file},
             f"package directory {self.a_file} is not a directory"),
        ]
        for name, overrides, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out")
                options = {"--output": output, "--launcher": self.launcher, **DEB_OPTIONS, **overrides}
                result = run(self.fixture.bundle_command(output, **options) + ["--deb"])
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        for option, value, needs in [("--maintainer", "Jane Doe <jane@example.org>", "--deb or --rpm"),
                                     ("--deb-output", d, "--deb"), ("--section", "java", "--deb")]:
            with self.subTest(f"{option} without --deb"):
                output = os.path.join(d, "out")
                command = self.fixture.bundle_command(output, **{"--launcher": self.launcher, option: value})
                result = run(command)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {option} needs {needs}\n"))
                self.assertFalse(os.path.lexists(output))
        self.assertEqual(sorted(os.listdir(d)), ["a-file", "bin", "classes", "greeter.jar", "taken",
                                                 "words.jar"])
        self.assertEqual(os.listdir(self.taken), ["greeter_1.4.2-1_amd64.deb"])


if __name__ == "__main__":
    unittest.main()
