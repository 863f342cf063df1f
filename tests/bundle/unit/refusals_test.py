"""kelvo-bundle's refusals, one table per group of options: the whole command line given
to cli.main in this process, with faked inputs (jars that only hold their entries, ELF
files that are only a header, JDKs that are only their files), and no program run. Each
must give its status, its one "kelvo-bundle: error: " line and nothing else, and leave
nothing behind. The end-to-end tests keep one row of each kind, and the refusals that a
program gives (kelvo-json, java, gpg, the JVM option check)."""
import contextlib
import io
import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

from helpers import (PACKAGE_OPTIONS, bundle_options, fake_elf, fake_jar, fake_jdk, plain_file, png,
                     write)
from kelvo_bundle import cli

X86_64, AARCH64 = 62, 183  # ELF machines
HOST_VERSION = "17.0"  # of the faked JDK for this machine
DEB = {"--app-version": "1.4.2-1", "--maintainer": "Jane Doe <jane@example.org>",
       "--description": "prints a greeting"}


LOOKED_FOR = ("dpkg-deb", "rpmbuild", "rpmsign", "apt-get")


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
        # The PATH of every case: the package tools that a check only looks for, never run,
        # and none of those that ask this machine's packages about a name.
        cls.tools = os.path.join(d, "tools")
        os.makedirs(cls.tools)
        for tool in LOOKED_FOR:
            os.symlink("/bin/false", os.path.join(cls.tools, tool))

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
        environment = dict(os.environ, PATH=self.tools)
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
            ("empty name", a(**{"--name": ""}),
             "bad application name '': it may not contain '/' or start with '.'"),
            ("name of the runtime's directory", a(**{"--name": "jre"}),
             "bad application name 'jre': the bundle uses that name itself"),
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
        maintainer_rule = "give a name and an address on one line, as 'Jane Doe <jane@example.org>'"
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
            ("colon in upstream after epoch", deb(**{"--app-version": "1:1.0:2"}),
             f"bad package version '1:1.0:2': {version_rule}"),
            ("underscore in the version", deb(**{"--app-version": "1_0"}),
             f"bad package version '1_0': {version_rule}"),
            ("revision with a colon", deb(**{"--app-version": "1.0-1:2"}),
             f"bad package version '1.0-1:2': {version_rule}"),
            ("epoch not a number", deb(**{"--app-version": None, "--deb-version": "a:1.0"}),
             f"bad package version 'a:1.0': {version_rule}"),
            ("no version", deb(**{"--app-version": None}), "--deb needs --app-version"),
            ("no maintainer", deb(**{"--maintainer": None}), "--deb needs --maintainer"),
            ("no description", deb(**{"--description": None}), "--deb needs --description"),
            ("maintainer without address", deb(**{"--maintainer": "Jane Doe"}),
             f"bad maintainer 'Jane Doe': {maintainer_rule}"),
            ("maintainer without name", deb(**{"--maintainer": "<jane@example.org>"}),
             f"bad maintainer '<jane@example.org>': {maintainer_rule}"),
            ("two maintainers", deb(**{"--maintainer": "Jane, John <j@example.org>"}),
             f"bad maintainer 'Jane, John <j@example.org>': {maintainer_rule}"),
            ("blank synopsis", deb(**{"--description": "  "}),
             f"bad description '  ': {synopsis_rule}"),
            ("maintainer of two lines", deb(**{"--maintainer": "Jane Doe\n<jane@example.org>"}),
             f"bad maintainer 'Jane Doe\\n<jane@example.org>': {maintainer_rule}"),
            ("synopsis of two lines", deb(**{"--description": "one\ntwo"}),
             f"bad description 'one\\ntwo': {synopsis_rule}"),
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
        wide, odd = self.path("wide.png"), self.path("odd.png")
        for path, data in ((wide, png(64, 32)), (odd, png(50, 50))):
            with open(path, "wb") as f:
                f.write(data)
        svg = write(self.path("icon.svg"), "<svg/>")

        def package(*flags, **overrides):
            return self.arguments(**{**PACKAGE_OPTIONS, **overrides}) + list(flags)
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
             "bad license 'MIT\\nGPL': it holds the control character U+000A; the license is "
             "one line"),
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
            ("icon of no hicolor size", package("--rpm", "--desktop", **{"--icon": odd}),
             f"icon {odd} is 50x50 pixels: an icon is square, of {sizes} pixels"),
            ("icon not a PNG but SVG", package("--rpm", "--desktop", **{"--icon": svg}),
             f"icon {svg} is not a PNG image"),
            ("icon missing", package("--rpm", "--desktop", **{"--icon": self.path("none.png")}),
             f"icon {self.dir}/none.png: No such file or directory"),
            ("icon not a PNG", package("--rpm", "--desktop", **{"--icon": self.a_file}),
             f"icon {self.a_file} is not a PNG image"),
            ("bad category", package("--rpm", "--desktop", **{"--categories": "Utility;Word Processing"}),
             "bad category 'Word Processing': a category is letters, digits and '-'"),
            ("category with an equals sign", package("--deb", "--desktop", **{"--categories": "Office=1"}),
             "bad category 'Office=1': a category is letters, digits and '-'"),
            ("no category", package("--deb", "--desktop", **{"--categories": " ; "}),
             "--categories names no category"),
            ("comment of two lines", package("--deb", "--desktop", **{"--comment": "one\ntwo"}),
             "bad comment 'one\\ntwo': it holds the control character U+000A; the comment "
             "is one line"),
        ])
        self.assertEqual(os.listdir(taken), ["greeter-1.4.2-3.x86_64.rpm"])

    def test_further_launchers(self):
        words = write(self.path("launchers", "words.properties"), "main-class=demo.words.Words\n")

        def written(name, text):
            return write(self.path("launchers", name), text)
        unknown = written("unknown.properties", "main-class=demo.words.Words\nicon=x.png\n")
        twice = written("twice.properties", "arguments=a\narguments=b\n")
        quote = written("quote.properties", "java-options=-Dx='y\n")
        shortcut = written("shortcut.properties", "linux-shortcut=yes\n")
        json_shortcut = written("shortcut.json", '{"linuxShortcut": "true"}')
        array = written("array.json", "[]")
        member = written("member.json", '{"classPath": ["x.jar"]}')
        broken = written("broken.json", '{"mainClass": }')
        missing = self.path("launchers", "missing.properties")

        def added(*specs):
            return self.arguments() + [a for spec in specs for a in ("--add-launcher", spec)]
        self.assertTable([
            ("no file", added("words"), "bad --add-launcher 'words': give NAME=FILE"),
            ("name of the main launcher", added(f"greeter={words}"), "two launchers named greeter"),
            ("name with a slash", added(f"bin/w={words}"),
             "bad launcher name 'bin/w': it may not contain '/' or start with '.'"),
            ("name of a bundle file", added(f"lib={words}"),
             "bad launcher name 'lib': the bundle uses that name itself"),
            ("missing file", added(f"w={missing}"),
             f"launcher w: cannot read {missing}: No such file or directory"),
            ("unknown property", added(f"w={unknown}"),
             f"launcher w: {unknown} has the unknown property 'icon' (known: main-class, "
             "main-jar, java-options, arguments, working-directory, linux-shortcut)"),
            ("bad linux-shortcut", added(f"w={shortcut}"),
             f"launcher w: linux-shortcut in {shortcut} is 'yes': give true or false"),
            ("JSON linuxShortcut not a boolean", added(f"w={json_shortcut}"),
             f"launcher w: 'linuxShortcut' in {json_shortcut} is not true or false"),
            ("property twice", added(f"w={twice}"), f"launcher w: {twice} gives 'arguments' twice"),
            ("unbalanced quote", added(f"w={quote}"),
             "launcher w: bad java-options: No closing quotation"),
            ("JSON not an object", added(f"w={array}"), f"launcher w: {array} holds no JSON object"),
            ("JSON member not taken", added(f"w={member}"),
             f"launcher w: {member} has the unknown member 'classPath' (known: mainClass, "
             "vmArgs, arguments, workingDirectory, linuxShortcut)"),
            ("not JSON", added(f"w={broken}"),
             f"launcher w: {broken} is not JSON: Expecting value: line 1 column 15 (char 14)"),
        ])

    def test_input_directories_and_main_jars(self):
        def directory(name, *jars):
            path = self.path("inputs", name)
            os.makedirs(path, exist_ok=True)
            for jar in jars:
                shutil.copy(jar, path)
            return path
        main_jar = fake_jar(self.path("main", "greeter.jar"), ["demo/greet/Greeter.class"],
                            main_class="demo.greet.Greeter")
        jars = directory("jars", main_jar, self.words_jar)
        words = directory("words", self.words_jar)
        empty = directory("empty")
        write(os.path.join(empty, "README.txt"), "no jars here\n")
        latin1 = directory("latin1", main_jar)
        shutil.copy(self.words_jar, os.path.join(latin1, os.fsdecode(b"l\xe9x.jar")))
        missing = self.path("absent")

        def inputs(*options):
            return self.arguments(**{"--jar": None, "--main-class": None}) + list(options)
        no_main_class = "no main class: give --main-class, or --main-jar with a Main-Class in its manifest"
        self.assertTable([
            ("jar name not UTF-8", inputs("--input", latin1, "--main-jar", "greeter.jar"),
             "jar name l\\xe9x.jar is not UTF-8: rename the file"),
            ("--jar with --input", inputs("--input", jars, "--jar", self.words_jar,
                                          "--main-class", "x.Y"),
             "--jar and --input cannot be combined: put every jar in the input directory"),
            ("no jars at all", inputs("--main-class", "demo.greet.Greeter"),
             "no application jars: give --jar, --input or --main-jar"),
            ("missing input directory", inputs("--input", missing, "--main-class", "x.Y"),
             f"input directory {missing} not found"),
            ("input directory without jars", inputs("--input", jars, "--input", empty,
                                                    "--main-class", "x.Y"),
             f"no jars in input directory {empty}"),
            ("main jar outside the first input", inputs("--input", words, "--input", jars,
                                                        "--main-jar", "greeter.jar"),
             f"main jar greeter.jar not found in input directory {words}"),
            ("main jar not in the input", inputs("--input", jars, "--main-jar", "absent.jar"),
             f"main jar absent.jar not found in input directory {jars}"),
            ("main jar path missing", inputs("--main-jar", os.path.join(missing, "a.jar")),
             f"main jar {os.path.join(missing, 'a.jar')} not found"),
            ("main jar without Main-Class", inputs("--input", jars, "--main-jar", "words.jar"),
             f"main jar {os.path.join(jars, 'words.jar')} has no Main-Class in its manifest: "
             "give --main-class"),
            ("no main class", inputs("--input", jars), no_main_class),
            ("two jars, no main class", inputs("--jar", main_jar, "--jar", self.words_jar),
             no_main_class),
            ("lone jar without Main-Class", inputs("--jar", self.words_jar),
             f"main jar {self.words_jar} has no Main-Class in its manifest: give --main-class"),
            ("lone jar missing", inputs("--jar", os.path.join(missing, "a.jar")),
             f"jar {os.path.join(missing, 'a.jar')} not found"),
        ])

    def test_class_data_archives_and_epoch(self):
        self.assertTable([
            ("training arguments without --cds", self.arguments() + ["--cds-run", "x"],
             "--cds-run needs --cds"),
            ("unbalanced quote", self.arguments() + ["--cds", "--cds-run", "'x"],
             "bad --cds-run arguments: No closing quotation"),
            ("SOURCE_DATE_EPOCH not a number", self.arguments(),
             "bad SOURCE_DATE_EPOCH 'now': give the seconds since 1970-01-01 00:00:00 UTC, a "
             "whole number", 1, {"SOURCE_DATE_EPOCH": "now"}),
        ])

    def test_modular_applications(self):
        # Refused before java reads a module's descriptor.
        mods = os.path.dirname(fake_jar(self.path("mods", "demo.hello.jar"),
                                        ["module-info.class", "demo/hello/Hello.class"]))
        missing = self.path("nowhere")
        no_jars = self.path("no-jars")
        os.makedirs(no_jars, exist_ok=True)
        modular = "a modular application's jars are on --module-path, its main class in --module MOD/CLASS"

        def module(module_path, name, **overrides):
            return self.arguments(**{"--name": "hello", "--jar": None, "--main-class": None,
                                     **overrides}) + ["--module-path", module_path, "--module", name]
        self.assertTable([
            ("missing module path", module(missing, "demo.hello"),
             f"module path directory {missing} not found"),
            ("module path without jars", module(no_jars, "demo.hello"),
             f"no jars in module path {no_jars}"),
            ("bad module name", module(mods, "demo-hello"), "bad module name 'demo-hello' in --module"),
            ("with --jar", module(mods, "demo.hello", **{"--jar": self.app_jar}),
             f"--jar cannot be combined with --module: {modular}"),
            ("with --main-class", module(mods, "demo.hello", **{"--main-class": "demo.hello.Hello"}),
             f"--main-class cannot be combined with --module: {modular}"),
            ("module path without module", self.arguments() + ["--module-path", mods],
             "--module-path needs --module"),
            ("module without module path",
             self.arguments(**{"--jar": None, "--main-class": None}) + ["--module", "demo.hello"],
             "--module needs --module-path"),
        ])

    def test_other_target(self):
        target = {"--launcher": self.arm_launcher, "--target": "linux-aarch64"}
        higher = f"{int(HOST_VERSION.split('.')[0]) + 1}.0"
        newer = fake_jdk(self.path("target", "newer"), AARCH64, f'JAVA_VERSION="{higher}.2"\n')
        unversioned = fake_jdk(self.path("target", "unversioned"), AARCH64, 'IMPLEMENTOR="x"\n')
        no_jmods = fake_jdk(self.path("target", "no-jmods"), AARCH64, 'JAVA_VERSION="17.0.9"\n',
                            jmods=False, tools=("java", "javac"))
        empty = self.path("target", "empty")
        os.makedirs(empty, exist_ok=True)
        # A PATH without a JDK, an emulator or apt-get, and JAVA_HOME unset; and a PATH with
        # an emulator that is only looked for.
        bare_path = self.path("target", "bare-path")
        os.makedirs(bare_path, exist_ok=True)
        bare = {"PATH": bare_path, "JAVA_HOME": None}
        emulator_path = self.path("target", "emulator-path")
        os.makedirs(emulator_path, exist_ok=True)
        if not os.path.lexists(os.path.join(emulator_path, "qemu-aarch64-static")):
            os.symlink("/bin/true", os.path.join(emulator_path, "qemu-aarch64-static"))
        cache = self.path("cache")

        def arm(*flags, **overrides):
            return self.arguments(**{**target, **overrides}) + list(flags)
        self.assertTable([
            ("JDK for the other processor", arm(), f"runtime's JVM library {self.jdk}/lib/server/"
             "libjvm.so is for x86-64, not for linux-aarch64"),
            ("JDK without jmods", arm(**{"--runtime": no_jmods}),
             f"JDK {no_jmods} has no jmods/ directory to link a runtime for linux-aarch64 from"),
            ("JDK of another version", arm(**{"--runtime": newer, "--jlink-jdk": self.jdk}),
             f"JDK {newer} is Java {higher}, but the jlink of {self.jdk} is Java {HOST_VERSION}: "
             "jlink needs the same version"),
            ("JDK without version", arm(**{"--runtime": unversioned, "--jlink-jdk": self.jdk}),
             f"cannot tell the Java version of JDK {unversioned}: its release file names "
             "no JAVA_VERSION"),
            ("host JDK without jlink", arm(**{"--runtime": newer, "--jlink-jdk": empty}),
             f"--jlink-jdk {empty} has no bin/jlink"),
            ("no host JDK", arm(**{"--runtime": newer}),
             "linking a runtime for linux-aarch64 needs a JDK for this machine with jlink: give "
             "--jlink-jdk (JAVA_HOME and javac on PATH name none)", 1, bare),
            ("CDS without the emulator", arm("--cds", **{"--runtime": newer}),
             "--cds runs the application, which for linux-aarch64 needs qemu-aarch64-static on "
             "PATH (package qemu-user-static)", 1, bare),
            ("CDS without the target's C library", arm("--cds", **{"--runtime": newer}),
             "--cds runs the application, which for linux-aarch64 needs the target's C library: "
             f"there is none in {empty} (QEMU_LD_PREFIX)", 1,
             {"PATH": emulator_path, "QEMU_LD_PREFIX": empty}),
            ("fetching without apt-get", arm("--fetch-runtime", **{"--runtime": None,
                                                                   "--cache-dir": cache}),
             "--fetch-runtime needs apt-get (Debian's package tools)", 1, bare),
            ("cache that is a file", arm("--fetch-runtime", **{"--runtime": None,
                                                               "--cache-dir": self.a_file}),
             f"cache directory {self.a_file} is not a directory"),
            ("runtime given and fetched", arm("--fetch-runtime"),
             "argument --fetch-runtime: not allowed with argument --runtime", 2),
            ("no runtime", arm(**{"--runtime": None}),
             "one of the arguments --runtime --fetch-runtime is required", 2),
        ])
        self.assertFalse(os.path.lexists(cache))

    def test_services_and_repositories(self):
        user_rule = ("a user name is 1 to 31 lowercase letters, digits, '_' and '-', starting "
                     "with a letter or '_'")
        package = ["--app-version", "1", "--maintainer", "Jane Doe <jane@example.org>",
                   "--description", "keeps a count"]
        repository = ["--repository", self.path("repo")]

        def store(*options, name="store"):
            return self.arguments(**{"--name": name, "--jar": self.app_jar,
                                     "--main-class": None}) + list(options)
        self.assertTable([
            ("service without a package", store("--service"),
             "--service needs --deb or --rpm: the packages install the unit"),
            ("user without --service", store(*package, "--deb", "--service-user", "x"),
             "--service-user needs --service"),
            ("arguments without --service", store(*package, "--deb", "--service-arguments", "-x"),
             "--service-arguments needs --service"),
            ("after without --service", store(*package, "--rpm", "--service-after", "a.target"),
             "--service-after needs --service"),
            ("user of capitals", store(*package, "--deb", "--service", "--service-user", "Store"),
             f"bad service user 'Store' (--service-user): {user_rule}"),
            ("user with a line", store(*package, "--deb", "--service", "--service-user", "a\nb"),
             f"bad service user 'a\nb' (--service-user): {user_rule}"),
            ("root", store(*package, "--deb", "--service", "--service-user", "root"),
             "bad service user 'root': the service runs as a system user of its own"),
            ("name that is no user", store(*package, "--rpm", "--service", name="Store"),
             f"bad service user 'Store' (the application name): {user_rule}"),
            ("name that is no unit", store(*package, "--rpm", "--service", name="st+ore"),
             "bad application name 'st+ore' for --service: a unit name holds letters, digits "
             "and '.', '_', '-', starting with a letter or digit"),
            ("after that is no unit", store(*package, "--deb", "--service", "--service-after",
                                            "network.target\nExecStartPre=/bin/sh"),
             "bad unit 'network.target\nExecStartPre=/bin/sh' (--service-after): a unit name is "
             "letters, digits and ':', '_', '.', '-', '\\' with a type, as network-online.target"),
            ("service under another package name",
             store(*package, "--deb", "--service", "--package-name", "store-server"),
             "--service names its unit, user and /opt directory after --name: give no other "
             "--package-name with it"),
            ("description ending in a backslash",
             store(*package[:-1], "counts \\", "--deb", "--service"),
             "bad description 'counts \\' for --service: the unit's description holds no "
             "control characters and does not end with '\\'"),
            ("repository without a package", store(*repository, "--signing-key", "x"),
             "--repository needs --deb or --rpm: it publishes the packages"),
            ("repository without a key", store(*package, "--deb", *repository),
             "--repository needs --signing-key"),
            ("sign without --rpm", store(*package, "--deb", "--sign", "--signing-key", "x"),
             "--sign needs --rpm: a Debian package is signed through its repository "
             "(--repository)"),
            ("key without --repository", store(*package, "--deb", "--signing-key", "x"),
             "--signing-key needs --repository or --sign"),
            ("url without --repository", store(*package, "--rpm", "--sign", "--signing-key", "x",
                                               "--repository-url", "https://x.org/r"),
             "--repository-url needs --repository"),
            ("key like an option", store(*package, "--rpm", "--sign", "--signing-key=--help"),
             "bad signing key '--help': name a key by its fingerprint, key ID or user ID, as for "
             "gpg --local-user"),
        ])


if __name__ == "__main__":
    unittest.main()
