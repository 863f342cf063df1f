"""kelvo-bundle --rpm, --desktop and --app-version end to end: the RPM package read back
with rpm -qp, unpacked (rpm2cpio, cpio) and run through its /usr/bin link; the desktop
entry and icon that both packages install, checked by desktop-file-validate; and the
refusals of these options with their whole message. The .deb beside the RPM is checked
where the desktop entry adds to it. A further launcher, words, asks for a desktop entry
of its own; both packages link it into /usr/bin.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import re
import shutil
import subprocess
import unittest

from kelvo_bundle_test import (LAUNCHER, Fixture, assert_lintian_clean, fake_elf, plain_file, run,
                               run_through_usr_bin)
from images import png

GREETING = "greeter on amd64, mode bundled: [one||two words]\n"
PACKAGE_OPTIONS = {"--app-version": "1.4.2-3", "--maintainer": "Jane Doe <jane@example.org>",
                   "--description": "prints a greeting"}
ENTRY = ("[Desktop Entry]\nType=Application\nName=greeter\nComment=greets whoever starts it\n"
         "Exec=/usr/bin/greeter\nIcon=greeter\nTerminal=false\nCategories=Development;Java;\n")
# The further launcher's entry: its own name and command, the application's icon.
WORDS_ENTRY = ("[Desktop Entry]\nType=Application\nName=words\nComment=greets whoever starts it\n"
               "Exec=/usr/bin/words\nIcon=greeter\nTerminal=false\nCategories=Development;Java;\n")


def query(package, query_format):
    result = run(["rpm", "-qp", "--qf", query_format, package])
    assert result.returncode == 0, result.stderr
    return result.stdout


def unpack_rpm(package, root):
    """Unpacks an RPM package's payload into root, as rpm would install it."""
    os.makedirs(root)
    payload = subprocess.run(["rpm2cpio", package], capture_output=True, check=True).stdout
    result = subprocess.run(["cpio", "-idm", "--quiet"], input=payload, cwd=root,
                            capture_output=True)
    assert result.returncode == 0, result.stderr


def version_references(path, objdump="objdump"):
    """The NEEDED libraries and the versions asked of each library, as objdump -p reads
    them: None for a file that is no ELF file."""
    result = run([objdump, "-p", path])
    if result.returncode != 0:
        return None
    needed = set(re.findall(r"^\s+NEEDED\s+(\S+)$", result.stdout, re.M))
    versions, library = set(), None
    for line in result.stdout.splitlines():
        match = re.match(r"\s+required from (\S+):$", line)
        if match:
            library = match.group(1)
            continue
        match = re.match(r"\s+0x[0-9a-f]+ 0x([0-9a-f]+) \d+ (\S+)$", line)
        if match and library and not int(match.group(1), 16) & 2:  # not weak
            versions.add((library, match.group(2)))
    return needed, versions


def expected_requires(bundle, objdump="objdump"):
    """What a package of the bundle requires: the libraries (and their versions) that its
    ELF files need and it does not hold, as rpm names them."""
    files = [os.path.join(d, n) for d, _, names in os.walk(bundle) for n in names
             if not os.path.islink(os.path.join(d, n))]
    own = {os.path.basename(f) for f in files}
    expected = set()
    for path in files:
        found = version_references(path, objdump)
        if found is not None:
            expected |= {f"{lib}()(64bit)" for lib in found[0] if lib not in own}
            expected |= {f"{lib}({v})(64bit)" for lib, v in found[1] if lib not in own}
    return expected


def bundle_entries(bundle, prefix):
    """Every path in the bundle, below prefix."""
    paths = {prefix}
    for directory, dirs, names in os.walk(bundle):
        for name in dirs + names:
            paths.add(prefix + "/" + os.path.relpath(os.path.join(directory, name), bundle))
    return paths


class RpmPackageTest(unittest.TestCase):
    """One bundle made with --deb, --rpm and --desktop, and its two packages."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.out = os.path.join(cls.fixture.dir, "out")
        cls.icon = os.path.join(cls.fixture.dir, "greeter.png")
        with open(cls.icon, "wb") as f:
            f.write(png(64, 64))
        command = cls.fixture.bundle_command(os.path.join(cls.out, "greeter"))
        for option, value in PACKAGE_OPTIONS.items():
            command += [option, value]
        words = os.path.join(cls.fixture.dir, "words.properties")
        with open(words, "w", encoding="utf-8") as f:
            f.write("main-class=demo.words.Words\nlinux-shortcut=true\n")
        cls.result = run(command + ["--add-launcher", f"words={words}",
                                    "--deb", "--rpm", "--license", "MIT", "--desktop",
                                    "--icon", cls.icon, "--categories", "Development;Java",
                                    "--comment", "greets whoever starts it"], timeout=300)
        cls.rpm = os.path.join(cls.out, "greeter-1.4.2-3.x86_64.rpm")
        cls.deb = os.path.join(cls.out, "greeter_1.4.2-3_amd64.deb")
        cls.bundle = os.path.join(cls.out, "greeter")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr), (0, "", ""))

    def test_written_beside_the_bundle_with_the_version_recorded(self):
        self.assertEqual(sorted(os.listdir(self.out)), ["greeter", "greeter-1.4.2-3.x86_64.rpm",
                                                        "greeter_1.4.2-3_amd64.deb"])
        with open(os.path.join(self.bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {
                "classPath": ["lib/greeter.jar", "lib/words.jar"],
                "mainClass": "demo.greet.Greeter",
                "vmArgs": ["-Dgreeter.mode=bundled", "-Xss1m"],
                "workingDirectory": "caller",
                "launchers": {"words": {"mainClass": "demo.words.Words"}},
                "appVersion": "1.4.2-3",
            })
        self.assertEqual(run(["dpkg-deb", "-f", self.deb, "Version"]).stdout, "1.4.2-3\n")

    def test_header(self):
        fields = ["NAME", "EPOCH", "VERSION", "RELEASE", "ARCH", "SUMMARY", "LICENSE", "PACKAGER",
                  "DESCRIPTION", "PAYLOADCOMPRESSOR"]
        values = query(self.rpm, "\\n--\\n".join(f"%{{{f}}}" for f in fields)).split("\n--\n")
        self.assertEqual(dict(zip(fields, values)), {
            "NAME": "greeter", "EPOCH": "(none)", "VERSION": "1.4.2", "RELEASE": "3",
            "ARCH": "x86_64", "SUMMARY": "prints a greeting", "LICENSE": "MIT",
            "PACKAGER": "Jane Doe <jane@example.org>",
            "DESCRIPTION": "greeter is a Java application, started by its own launcher with the "
                           "Java runtime it carries in /opt/greeter.",
            "PAYLOADCOMPRESSOR": "xz",
        })

    def test_files_are_those_of_the_deb(self):
        listed = query(self.rpm, "[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} "
                                 "%{FILENAMES} %{FILELINKTOS}\\n]").splitlines()
        files = {}
        for line in listed:
            mode, owner, path, *target = line.split(" ")
            self.assertEqual(owner, "root:root", line)
            files[path] = (mode, " ".join(target))
        expected = bundle_entries(self.bundle, "/opt/greeter") | {
            "/usr/bin/greeter", "/usr/bin/words", "/usr/share/doc/greeter",
            "/usr/share/doc/greeter/copyright", "/usr/share/applications/greeter.desktop",
            "/usr/share/applications/words.desktop", "/usr/share/icons/hicolor/64x64/apps/greeter.png"}
        self.assertEqual(set(files), expected)
        self.assertEqual(files["/usr/bin/greeter"], ("lrwxrwxrwx", "/opt/greeter/greeter"))
        self.assertEqual(files["/usr/bin/words"], ("lrwxrwxrwx", "/opt/greeter/words"))
        self.assertEqual(files["/opt/greeter/jre/lib/amd64/server/libjvm.so"],
                         ("lrwxrwxrwx", "../../server/libjvm.so"))
        self.assertEqual(files["/opt/greeter/greeter"], ("-rwxr-xr-x", ""))
        self.assertEqual(files["/opt/greeter/lib/greeter.jar"], ("-rw-r--r--", ""))
        # The .deb holds the same, and besides its changelog, its lintian overrides and
        # the directories that other packages own.
        listed = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        deb_files = {re.split(" -> | link to ", line.split(None, 5)[5])[0][1:].rstrip("/")
                     for line in listed}
        self.assertEqual(deb_files - expected, {
            "", "/opt", "/usr", "/usr/bin", "/usr/share", "/usr/share/doc",
            "/usr/share/doc/greeter/changelog.Debian.gz", "/usr/share/lintian",
            "/usr/share/lintian/overrides", "/usr/share/lintian/overrides/greeter",
            "/usr/share/applications", "/usr/share/icons", "/usr/share/icons/hicolor",
            "/usr/share/icons/hicolor/64x64", "/usr/share/icons/hicolor/64x64/apps"})
        self.assertEqual(expected - deb_files, set())

    def test_requires_from_the_elf_files(self):
        requires = query(self.rpm, "[%{REQUIRES}\\n]").splitlines()
        expected = expected_requires(self.bundle)
        self.assertEqual({r for r in requires if not r.startswith("rpmlib(")}, expected)
        self.assertIn("libz.so.1()(64bit)", expected)
        self.assertIn("libc.so.6(GLIBC_2.34)(64bit)", expected)

    def test_runs_through_usr_bin_once_unpacked(self):
        root = os.path.join(self.fixture.dir, "rpm-root")
        unpack_rpm(self.rpm, root)
        self.assertEqual(os.readlink(os.path.join(root, "usr", "bin", "greeter")), "/opt/greeter/greeter")
        result = run_through_usr_bin(root, "greeter", ["one", "", "two words"],
                                     os.path.join(self.fixture.dir, "relinked"))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, GREETING, ""))
        result = run_through_usr_bin(root, "words", ["x"], os.path.join(self.fixture.dir, "relinked"))
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "words in /, mode bundled: [x]\n", ""))

    def test_desktop_entry_and_icon_in_both_packages(self):
        validator = shutil.which("desktop-file-validate")
        self.assertIsNotNone(validator, "desktop-file-validate is not installed (desktop-file-utils)")
        rpm_root = os.path.join(self.fixture.dir, "rpm-desktop")
        unpack_rpm(self.rpm, rpm_root)
        deb_root = os.path.join(self.fixture.dir, "deb-desktop")
        self.assertEqual(run(["dpkg-deb", "-x", self.deb, deb_root]).returncode, 0)
        with open(self.icon, "rb") as f:
            icon = f.read()
        for root in (rpm_root, deb_root):
            for name, text in (("greeter", ENTRY), ("words", WORDS_ENTRY)):
                with self.subTest(os.path.basename(root) + " " + name):
                    entry = os.path.join(root, "usr", "share", "applications", name + ".desktop")
                    with open(entry, encoding="utf-8") as f:
                        self.assertEqual(f.read(), text)
                    result = run([validator, entry])
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
            with self.subTest(os.path.basename(root) + " icon"):
                with open(os.path.join(root, "usr/share/icons/hicolor/64x64/apps/greeter.png"),
                          "rb") as f:
                    self.assertEqual(f.read(), icon)

    def test_lintian_finds_no_error_in_the_deb(self):
        assert_lintian_clean(self, self.deb)


class PackageRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), 62)
        cls.taken = os.path.join(d, "taken")
        os.mkdir(cls.taken)
        with open(os.path.join(cls.taken, "greeter-1.4.2-3.x86_64.rpm"), "w") as f:
            f.write("an older package\n")
        cls.a_file = plain_file(os.path.join(d, "a-file"))
        cls.wide = os.path.join(d, "wide.png")
        with open(cls.wide, "wb") as f:
            f.write(png(64, 32))
        cls.shortcut = os.path.join(d, "shortcut.properties")
        with open(cls.shortcut, "w", encoding="utf-8") as f:
            f.write("main-class=demo.words.Words\nlinux-shortcut=true\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        d = self.fixture.dir
        version_rule = ("an RPM version is [EPOCH:]VERSION[-RELEASE], of letters, digits and '.', "
                        "'_', '+', '~', '^', starting with a letter or digit")
        sizes = "16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512"
        cases = [
            # name, options (None: left out), flags, message
            ("no version", {"--app-version": None}, ["--rpm"], "--rpm needs --app-version"),
            ("no maintainer", {"--maintainer": None}, ["--rpm"], "--rpm needs --maintainer"),
            ("no description", {"--description": None}, ["--rpm"], "--rpm needs --description"),
            ("deb without version", {"--app-version": None}, ["--deb"], "--deb needs --app-version"),
            ("hyphen in the RPM version", {"--app-version": "1.0-beta-2"}, ["--rpm"],
             f"bad RPM version '1.0-beta-2': {version_rule}"),
            ("RPM name", {"--name": "my greeter"}, ["--rpm"],
             "bad RPM package name 'my greeter': an RPM package name holds letters, digits and "
             "'.', '_', '+', '-', starting with a letter or digit"),
            ("two-line license", {"--license": "MIT\nGPL"}, ["--rpm"],
             "bad license 'MIT\\nGPL': it holds the control character U+000A; the license is "
             "one line"),
            ("package exists", {"--rpm-output": self.taken}, ["--rpm"],
             f"package {self.taken}/greeter-1.4.2-3.x86_64.rpm already exists"),
            ("package directory is a file", {"--rpm-output": self.a_file}, ["--rpm"],
             f"package directory {self.a_file} is not a directory"),
            ("license without --rpm", {"--license": "MIT"}, ["--deb"], "--license needs --rpm"),
            ("rpm output without --rpm", {"--rpm-output": d, "--maintainer": None,
                                          "--description": None}, [], "--rpm-output needs --rpm"),
            ("maintainer without a package", {"--app-version": None, "--description": None}, [],
             "--maintainer needs --deb or --rpm"),
            ("version not ASCII", {"--app-version": "1.0\u00e9", "--maintainer": None,
                                   "--description": None}, [],
             "bad application version '1.0\u00e9': a version is one word of printable ASCII "
             "characters"),
            ("desktop without a package", {"--app-version": None, "--maintainer": None,
                                           "--description": None}, ["--desktop"],
             "--desktop needs --deb or --rpm: the packages install the entry"),
            ("icon without --desktop", {"--icon": self.wide}, ["--rpm"], "--icon needs --desktop"),
            ("categories without --desktop", {"--categories": "Utility"}, ["--deb"],
             "--categories needs --desktop"),
            ("comment without --desktop", {"--comment": "hi"}, ["--deb"], "--comment needs --desktop"),
            ("file types without --desktop", {"--file-associations": self.wide}, ["--deb"],
             "--file-associations needs --desktop"),
            ("icon not square", {"--icon": self.wide}, ["--rpm", "--desktop"],
             f"icon {self.wide} is 64x32 pixels: an icon is square, of {sizes} pixels"),
            ("icon missing", {"--icon": os.path.join(d, "none.png")}, ["--rpm", "--desktop"],
             f"icon {d}/none.png: No such file or directory"),
            ("icon not a PNG", {"--icon": self.a_file}, ["--rpm", "--desktop"],
             f"icon {self.a_file} is not a PNG image"),
            ("bad category", {"--categories": "Utility;Word Processing"}, ["--rpm", "--desktop"],
             "bad category 'Word Processing': a category is letters, digits and '-'"),
            ("comment of two lines", {"--comment": "one\ntwo"}, ["--deb", "--desktop"],
             "bad comment 'one\\ntwo': it holds the control character U+000A; the comment "
             "is one line"),
            ("launcher's entry without --desktop", {},
             ["--deb", "--add-launcher", f"words={self.shortcut}"],
             "launcher words: a desktop entry (linux-shortcut) needs --desktop"),
            ("launcher's entry of a name Exec cannot take", {},
             ["--deb", "--desktop", "--add-launcher", f"my words={self.shortcut}"],
             "bad command name 'my words': a package links each launcher into /usr/bin by its "
             "name, which may hold letters, digits and '.', '_', '+', '-', starting with a "
             "letter or digit"),
            ("launcher name an RPM cannot list", {},
             ["--rpm", "--add-launcher", f"words%1={self.shortcut}"],
             "bad launcher name 'words%1' for --rpm: a launcher name holds letters, digits and "
             "'.', '_', '+', '-', starting with a letter or digit"),
        ]
        for name, overrides, flags, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out")
                options = {"--output": output, "--launcher": self.launcher, **PACKAGE_OPTIONS,
                           **overrides}
                result = run(self.fixture.bundle_command(output, **options) + flags)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        self.assertEqual(sorted(os.listdir(d)), ["a-file", "bin", "classes", "greeter.jar",
                                                 "shortcut.properties", "taken", "wide.png",
                                                 "words.jar"])

    def test_category_that_desktop_file_validate_refuses(self):
        # Well formed, but no category of the menu standard: the validator's whole output
        # comes before the line.
        output = os.path.join(self.fixture.dir, "out")
        options = {"--output": output, "--launcher": self.launcher, **PACKAGE_OPTIONS,
                   "--categories": "Greetings"}
        result = run(self.fixture.bundle_command(output, **options) + ["--rpm", "--desktop"])
        message = ('value "Greetings;" for key "Categories" in group "Desktop Entry" contains an '
                   'unregistered value "Greetings"; values extending the format should start '
                   'with "X-"')
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr.splitlines()[-1],
                         f"kelvo-bundle: error: desktop-file-validate refuses the desktop entry: {message}")
        self.assertIn(f"greeter.desktop: error: {message}\n", result.stderr)
        self.assertFalse(os.path.lexists(output))


if __name__ == "__main__":
    unittest.main()
