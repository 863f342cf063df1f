"""kelvo-bundle's refusals, one table per group of options: the whole command line given
to cli.main in this process, with faked inputs (jars that only hold their entries, ELF
files that are only a header, JDKs that are only their files), and no program run. Each
must give its status, its one "kelvo-bundle: error: " line and nothing else, and leave
nothing behind. The end-to-end tests keep one row of each kind."""
import contextlib
import io
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from unittest import mock

from helpers import bundle_options, fake_elf, fake_jar, plain_file, png, write
from kelvo_bundle import cli

X86_64, AARCH64 = 62, 183
HOST_VERSION = "17.0"
PACKAGE = {"--app-version": "1.4.2-3", "--maintainer": "Jane Doe <jane@example.org>",
           "--description": "prints a greeting"}
DEB = {"--app-version": "1.4.2-1", "--maintainer": "Jane Doe <jane@example.org>",
       "--description": "prints a greeting"}


def fake_jdk(path, machine, release=None, jmods=True, tools=("java",)):
    """Writes a JDK that is only its JVM library, tools (executable), jmods/ and release file."""
    fake_elf(os.path.join(path, "lib", "server", "libjvm.so"), machine)
    for tool in tools:
        tool = fake_elf(os.path.join(path, "bin", tool), machine)
        os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR)
    if jmods:
        os.makedirs(os.path.join(path, "jmods"))
    if release is not None:
        write(os.path.join(path, "release"), release)
    return path


def no_program(*args, **kwargs):
    raise AssertionError(f"a refusal ran a program: {args[0] if args else kwargs}")


class RefusalTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelvo-refusal-test-")
        d = cls.dir
        cls.app_jar = fake_jar(os.path.join(d, "jars", "greeter.jar"), ["demo/greet/Greeter.class"])
        cls.words_jar = fake_jar(os.path.join(d, "jars", "words.jar"), ["demo/words/Words.class"])
        # The launcher and the runtime are only looked at before a refusal.
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), X86_64)
        cls.arm_launcher = fake_elf(os.path.join(d, "bin-aarch64", "kelvo"), AARCH64)
        cls.jdk = fake_jdk(os.path.join(d, "jdk"), X86_64, f'JAVA_VERSION="{HOST_VERSION}.9"\n',
                           tools=("java", "javac", "jlink"))
        cls.output = os.path.join(d, "out")
        cls.a_file = plain_file(os.path.join(d, "a-file"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def arguments(self, **overrides):
        """The fixture application's arguments, with --quiet; an override of None leaves its
        option out."""
        runtime = overrides.pop("--runtime", self.jdk)
        launcher = overrides.pop("--launcher", self.launcher)
        return bundle_options(self.output, [self.app_jar, self.words_jar], runtime, launcher,
                              **overrides) + ["--quiet"]

    def assertRefused(self, arguments, message, status=1, env=None):
        """Runs cli.main(arguments) with env changing the environment (a value of None
        removes the variable); the refusal must be status and the one line of message,
        with nothing written."""
        environment = dict(os.environ)
        environment.pop("SOURCE_DATE_EPOCH", None)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        before = sorted(os.listdir(self.dir))
        stdout, stderr = io.StringIO(), io.StringIO()
        with mock.patch.dict(os.environ, environment, clear=True), \
                mock.patch.object(subprocess, "Popen", no_program), \
                contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr), \
                self.assertRaises(SystemExit) as caught:
            cli.main(arguments)
        self.assertEqual((caught.exception.code, stdout.getvalue(), stderr.getvalue()),
                         (status, "", f"kelvo-bundle: error: {message}\n"))
        self.assertFalse(os.path.lexists(self.output))
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def assertTable(self, cases):
        """Each case: name, arguments, message, and optionally the status and environment."""
        for name, arguments, message, *rest in cases:
            with self.subTest(name):
                self.assertRefused(arguments, message, *rest)

    def test_inputs(self):
        a = self.arguments
        missing_jar = self.path("missing.jar")
        not_a_jar = write(self.path("notes.jar"), "not a zip file\n")
        empty_runtime = self.path("empty-runtime")
        os.makedirs(empty_runtime, exist_ok=True)
        arm_runtime = self.path("arm-runtime")
        fake_elf(os.path.join(arm_runtime, "lib", "server", "libjvm.so"), AARCH64)
        existing = self.path("existing")
        os.makedirs(existing, exist_ok=True)
        self.assertTable([
            ("missing jar", a(**{"--jar": [self.app_jar, missing_jar]}),
             f"jar {missing_jar} not found"),
            ("main class in no jar", a(**{"--main-class": "demo.greet.Absent"}),
             f"main class demo.greet.Absent not found in {self.app_jar}, {self.words_jar}"),
            ("not a jar", a(**{"--jar": [not_a_jar]}), f"{not_a_jar} is not a jar file"),
            ("same jar name twice", a(**{"--jar": [self.app_jar, self.app_jar]}),
             "two jars named greeter.jar"),
            ("runtime without JVM", a(**{"--runtime": empty_runtime}),
             f"no JVM library in runtime {empty_runtime} (looked for lib/server/libjvm.so)"),
            ("runtime for other processor", a(**{"--runtime": arm_runtime}),
             f"runtime's JVM library {arm_runtime}/lib/server/libjvm.so is for aarch64, "
             "not for linux-x86_64"),
            ("runtime missing", a(**{"--runtime": self.path("nowhere")}),
             f"runtime {self.dir}/nowhere is not a directory"),
            ("launcher for other processor", a(**{"--launcher": self.arm_launcher}),
             f"launcher {self.arm_launcher} is for aarch64, not for linux-x86_64"),
            ("launcher for other target", a(**{"--target": "linux-aarch64"}),
             f"launcher {self.launcher} is for x86-64, not for linux-aarch64"),
            ("name with slash", a(**{"--name": "bin/app"}),
             "bad application name 'bin/app': it may not contain '/' or start with '.'"),
            ("name starting with dot", a(**{"--name": ".app"}),
             "bad application name '.app': it may not contain '/' or start with '.'"),
            ("name of a bundle file", a(**{"--name": "config.json"}),
             "bad application name 'config.json': the bundle uses that name itself"),
            ("unknown target", a(**{"--target": "linux-riscv64"}),
             "argument --target: invalid choice: 'linux-riscv64' "
             "(choose from 'linux-aarch64', 'linux-x86_64')", 2),
        ])
        # An existing output is refused and left as it was.
        self.assertRefused(a(**{"--output": existing}),
                           f"output directory {existing} already exists")
        self.assertEqual(os.listdir(existing), [])

    def test_deb(self):
        taken = self.path("taken-deb")
        os.makedirs(taken, exist_ok=True)
        write(os.path.join(taken, "greeter_1.4.2-1_amd64.deb"), "an older package\n")

        def deb(**overrides):
            return self.arguments(**{**DEB, **overrides}) + ["--deb"]
        name_rule = ("a Debian package name is two or more lowercase letters, digits and '+', '-', "
                     "'.', starting with a letter or digit")
        version_rule = ("a Debian version starts with a digit and holds letters, digits and '.', "
                        "'+', '~' ('-' only before a revision, ':' only after an epoch)")
        maintainer_rule = "give a name and an address, as 'Jane Doe <jane@example.org>'"
        synopsis_rule = "the synopsis is one line of 1 to 80 characters (--long-description gives more)"
        long_synopsis = "x" * 81
        self.assertTable([
            ("uppercase name", deb(**{"--name": "Greeter"}), f"bad package name 'Greeter': {name_rule}"),
            ("one-letter name", deb(**{"--name": "g"}), f"bad package name 'g': {name_rule}"),
            ("name starting with +", deb(**{"--name": "+greeter"}),
             f"bad package name '+greeter': {name_rule}"),
            ("name with underscore", deb(**{"--name": "my_greeter"}),
             f"bad package name 'my_greeter': {name_rule}"),
            ("version starting with a letter", deb(**{"--app-version": "v1.0"}),
             f"bad package version 'v1.0': {version_rule}"),
            ("empty version", deb(**{"--app-version": ""}),
             "bad application version '': a version is one word of printable ASCII characters"),
            ("version with a space", deb(**{"--app-version": "1.0 beta"}),
             "bad application version '1.0 beta': a version is one word of printable ASCII "
             "characters"),
            ("empty revision", deb(**{"--app-version": "1.0-"}),
             f"bad package version '1.0-': {version_rule}"),
            ("colon without epoch", deb(**{"--app-version": "1.0:2"}),
             f"bad package version '1.0:2': {version_rule}"),
            ("epoch not a number", deb(**{"--app-version": None, "--deb-version": "a:1.0"}),
             f"bad package version 'a:1.0': {version_rule}"),
            ("no version", deb(**{"--app-version": None}), "--deb needs --app-version"),
            ("no maintainer", deb(**{"--maintainer": None}), "--deb needs --maintainer"),
            ("no description", deb(**{"--description": None}), "--deb needs --description"),
            ("maintainer without address", deb(**{"--maintainer": "Jane Doe"}),
             f"bad maintainer 'Jane Doe': {maintainer_rule}"),
            ("maintainer without name", deb(**{"--maintainer": "<jane@example.org>"}),
             f"bad maintainer '<jane@example.org>': {maintainer_rule}"),
            ("maintainer of two lines", deb(**{"--maintainer": "Jane Doe\n<jane@example.org>"}),
             f"bad maintainer 'Jane Doe\n<jane@example.org>': {maintainer_rule}"),
            ("synopsis of two lines", deb(**{"--description": "one\ntwo"}),
             f"bad description 'one\ntwo': {synopsis_rule}"),
            ("synopsis too long", deb(**{"--description": long_synopsis}),
             f"bad description '{long_synopsis}': {synopsis_rule}"),
            ("unknown section", deb(**{"--section": "apps"}),
             "bad section 'apps': choose from admin, comm, database, devel, doc, editors, education, "
             "games, graphics, java, mail, math, misc, net, science, sound, text, utils, video, web, x11"),
            ("missing copyright file", deb(**{"--copyright": self.path("COPYING")}),
             f"copyright file {self.dir}/COPYING not found"),
            ("package exists", deb(**{"--deb-output": taken}),
             f"package {taken}/greeter_1.4.2-1_amd64.deb already exists"),
            ("package directory is a file", deb(**{"--deb-output": self.a_file}),
             f"package directory {self.a_file} is not a directory"),
            ("--maintainer without --deb", self.arguments(**{"--maintainer": DEB["--maintainer"]}),
             "--maintainer needs --deb or --rpm"),
            ("--deb-output without --deb", self.arguments(**{"--deb-output": self.dir}),
             "--deb-output needs --deb"),
            ("--section without --deb", self.arguments(**{"--section": "java"}),
             "--section needs --deb"),
        ])
        self.assertEqual(os.listdir(taken), ["greeter_1.4.2-1_amd64.deb"])

    def test_rpm_and_desktop(self):
        taken = self.path("taken-rpm")
        os.makedirs(taken, exist_ok=True)
        write(os.path.join(taken, "greeter-1.4.2-3.x86_64.rpm"), "an older package\n")
        wide = self.path("wide.png")
        with open(wide, "wb") as f:
            f.write(png(64, 32))

        def package(*flags, **overrides):
            return self.arguments(**{**PACKAGE, **overrides}) + list(flags)
        version_rule = ("an RPM version is [EPOCH:]VERSION[-RELEASE], of letters, digits and '.', "
                        "'_', '+', '~', '^', starting with a letter or digit")
        sizes = "16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512"
        name_rule = "letters, digits and '.', '_', '+', '-', starting with a letter or digit"
        self.assertTable([
            ("no version", package("--rpm", **{"--app-version": None}), "--rpm needs --app-version"),
            ("no maintainer", package("--rpm", **{"--maintainer": None}), "--rpm needs --maintainer"),
            ("no description", package("--rpm", **{"--description": None}),
             "--rpm needs --description"),
            ("deb without version", package("--deb", **{"--app-version": None}),
             "--deb needs --app-version"),
            ("hyphen in the RPM version", package("--rpm", **{"--app-version": "1.0-beta-2"}),
             f"bad RPM version '1.0-beta-2': {version_rule}"),
            ("RPM name", package("--rpm", **{"--name": "my greeter"}),
             f"bad RPM package name 'my greeter': an RPM package name holds {name_rule}"),
            ("two-line license", package("--rpm", **{"--license": "MIT\nGPL"}),
             "bad license 'MIT\nGPL': the license is one line"),
            ("package exists", package("--rpm", **{"--rpm-output": taken}),
             f"package {taken}/greeter-1.4.2-3.x86_64.rpm already exists"),
            ("package directory is a file", package("--rpm", **{"--rpm-output": self.a_file}),
             f"package directory {self.a_file} is not a directory"),
            ("license without --rpm", package("--deb", **{"--license": "MIT"}),
             "--license needs --rpm"),
            ("rpm output without --rpm", package(**{"--rpm-output": self.dir, "--maintainer": None,
                                                    "--description": None}),
             "--rpm-output needs --rpm"),
            ("maintainer without a package", package(**{"--app-version": None,
                                                        "--description": None}),
             "--maintainer needs --deb or --rpm"),
            ("version not ASCII", package(**{"--app-version": "1.0\u00e9", "--maintainer": None,
                                             "--description": None}),
             "bad application version '1.0\u00e9': a version is one word of printable ASCII "
             "characters"),
            ("desktop without a package", package("--desktop", **{
                "--app-version": None, "--maintainer": None, "--description": None}),
             "--desktop needs --deb or --rpm: the packages install the entry"),
            ("icon without --desktop", package("--rpm", **{"--icon": wide}), "--icon needs --desktop"),
            ("categories without --desktop", package("--deb", **{"--categories": "Utility"}),
             "--categories needs --desktop"),
            ("comment without --desktop", package("--deb", **{"--comment": "hi"}),
             "--comment needs --desktop"),
            ("file types without --desktop", package("--deb", **{"--file-associations": wide}),
             "--file-associations needs --desktop"),
            ("icon not square", package("--rpm", "--desktop", **{"--icon": wide}),
             f"icon {wide} is 64x32 pixels: an icon is square, of {sizes} pixels"),
            ("icon missing", package("--rpm", "--desktop", **{"--icon": self.path("none.png")}),
             f"icon {self.dir}/none.png: No such file or directory"),
            ("icon not a PNG", package("--rpm", "--desktop", **{"--icon": self.a_file}),
             f"icon {self.a_file} is not a PNG image"),
            ("bad category", package("--rpm", "--desktop", **{"--categories": "Utility;Word Processing"}),
             "bad category 'Word Processing': a category is letters, digits and '-'"),
            ("comment of two lines", package("--deb", "--desktop", **{"--comment": "one\ntwo"}),
             "bad comment 'one\ntwo': the comment is one line"),
        ])
        self.assertEqual(os.listdir(taken), ["greeter-1.4.2-3.x86_64.rpm"])


if __name__ == "__main__":
    unittest.main()
