"""kelvo-bundle --rpm, --desktop and --app-version end to end: the RPM package read back
with rpm -qp, unpacked (rpm2cpio, cpio) and run through its /usr/bin link; the desktop
entry and icon that both packages install, checked by desktop-file-validate; and the
refusals of these options that a program gives (the others are rows of
unit/refusals_test.py). The .deb beside the RPM is checked
where the desktop entry adds to it. A further launcher, words, asks for a desktop entry
of its own; both packages link it into /usr/bin.

Environment: that of every end-to-end test here (helpers.py).
"""
import json
import os
import re
import shutil
import unittest

from helpers import (GREETING, PACKAGE_OPTIONS, Fixture, assert_lintian_clean, expected_requires, fake_elf, png,
                     query, run, run_through_usr_bin, unpack_rpm)

ENTRY = ("[Desktop Entry]\nType=Application\nName=greeter\nComment=greets whoever starts it\n"
         "Exec=/usr/bin/greeter\nIcon=greeter\nTerminal=false\nCategories=Development;Java;\n")
# The further launcher's entry: its own name and command, the application's icon.
WORDS_ENTRY = ("[Desktop Entry]\nType=Application\nName=words\nComment=greets whoever starts it\n"
               "Exec=/usr/bin/words\nIcon=greeter\nTerminal=false\nCategories=Development;Java;\n")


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
    """The refusals of the package options that a program gives: kelvo-json for a further
    launcher's entry, desktop-file-validate for the desktop entry."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), 62)
        cls.shortcut = os.path.join(d, "shortcut.properties")
        with open(cls.shortcut, "w", encoding="utf-8") as f:
            f.write("main-class=demo.words.Words\nlinux-shortcut=true\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals_of_the_launchers_rules(self):
        # A further launcher's desktop entry is refused once kelvo-json has read its entry;
        # the refusals that need no program are rows of unit/refusals_test.py.
        d = self.fixture.dir
        rule = "letters, digits and '.', '_', '+', '-', starting with a letter or digit"
        cases = [
            ("launcher's entry without --desktop", ["--deb", "--add-launcher", f"words={self.shortcut}"],
             "launcher words: a desktop entry (linux-shortcut) needs --desktop"),
            ("launcher's entry of a name Exec cannot take",
             ["--deb", "--desktop", "--add-launcher", f"my words={self.shortcut}"],
             "bad command name 'my words': a package links each launcher into /usr/bin by its "
             f"name, which may hold {rule}"),
            ("launcher name an RPM cannot list", ["--rpm", "--add-launcher", f"words%1={self.shortcut}"],
             f"bad launcher name 'words%1' for --rpm: a launcher name holds {rule}"),
        ]
        for name, flags, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out")
                options = {"--output": output, "--launcher": self.launcher, **PACKAGE_OPTIONS}
                result = run(self.fixture.bundle_command(output, **options) + flags)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))
        self.assertEqual(sorted(os.listdir(d)), ["bin", "shortcut.properties"])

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
