"""The text of every package field end to end: one bundle whose .deb, .rpm and desktop
entry carry each format's special lines and characters in every field that takes free
text, read back with dpkg-deb, rpm -qp and desktop-file-validate (no script, no field
added, each value as given); and the values that no format can hold, refused with their
whole message before anything is made.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import unittest

from kelvo_bundle_test import Fixture, fake_elf, run

# In each: a macro (%pre, %(...)), a shell expansion, quotes, a list separator and a
# backslash; the description has a lone '.' line, an indented line, a blank line with
# blanks and a line that looks like a control field.
SYNOPSIS = "100% sure: %pre %(id) $HOME \"q\" 'q' ; \\ end"
LONG_DESCRIPTION = ("About %pre and %(touch pwned) $HOME.\n.\n  indented %{x} \\\n \t \n"
                    "Package: evil\nPre-Depends: evil \"q\" 'q' ; %post\nend \\")
LICENSE = "MIT and %pre %(id) \"q\" $x ;"
MAINTAINER = "Jane %(id) \"Q\" $x 'q' ; <jane@example.org>"
COMMENT = "a;b %F %(id) $x \"q\" \\ end"
VM_ARG = "-Dgreeter.text=\"q\" %(id) $x \\ ;"
OPTIONS = {"--app-version": "1.0-1", "--maintainer": MAINTAINER, "--description": SYNOPSIS,
           "--long-description": LONG_DESCRIPTION}
# The Description field as dpkg-deb gives it back: the lone '.' a word of its paragraph,
# the line of blanks a paragraph separator.
DEB_DESCRIPTION = ("100% sure: %pre %(id) $HOME \"q\" 'q' ; \\ end\n"
                   " About %pre and %(touch pwned) $HOME. .\n"
                   "   indented %{x} \\\n"
                   " .\n"
                   " Package: evil Pre-Depends: evil \"q\" 'q' ; %post end \\\n")
ENTRY = ("[Desktop Entry]\nType=Application\nName=greeter\n"
         "Comment=a;b %F %(id) $x \"q\" \\\\ end\nExec=/usr/bin/greeter\nTerminal=false\n"
         "Categories=Utility;\n")


class PackageTextTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.out = os.path.join(cls.fixture.dir, "out")
        command = cls.fixture.bundle_command(
            os.path.join(cls.out, "greeter"), **OPTIONS, **{"--vm-arg": [VM_ARG]},
            **{"--license": LICENSE, "--comment": COMMENT})
        cls.result = run(command + ["--deb", "--rpm", "--desktop"], timeout=300,
                         cwd=cls.fixture.dir)
        cls.deb = os.path.join(cls.out, "greeter_1.0-1_amd64.deb")
        cls.rpm = os.path.join(cls.out, "greeter-1.0-1.x86_64.rpm")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr),
                         (0, "", ""))

    def test_rpm_has_no_script_and_each_value_as_given(self):
        scripts = run(["rpm", "-qp", "--scripts", self.rpm])
        self.assertEqual((scripts.returncode, scripts.stdout, scripts.stderr), (0, "", ""))
        fields = ["SUMMARY", "LICENSE", "PACKAGER", "DESCRIPTION", "REQUIRENAME"]
        result = run(["rpm", "-qp", "--qf", "\\n--\\n".join(f"%{{{f}}}" for f in fields[:4])
                      + "\\n--\\n[%{REQUIRENAME}\\n]", self.rpm])
        values = dict(zip(fields, result.stdout.split("\n--\n")))
        self.assertEqual({k: v for k, v in values.items() if k != "REQUIRENAME"}, {
            "SUMMARY": SYNOPSIS, "LICENSE": LICENSE, "PACKAGER": MAINTAINER,
            # rpm drops the trailing blanks of each line.
            "DESCRIPTION": LONG_DESCRIPTION.replace("\n \t \n", "\n\n")})
        self.assertEqual([r for r in values["REQUIRENAME"].splitlines()
                          if not r.startswith(("lib", "ld-", "rpmlib("))], [])
        info = run(["rpm", "-qpi", self.rpm]).stdout
        self.assertIn(f"Summary     : {SYNOPSIS}\nDescription :\n{values['DESCRIPTION']}\n", info)
        self.assertFalse(os.path.lexists(os.path.join(self.fixture.dir, "pwned")))

    def test_deb_control_fields_as_given(self):
        result = run(["dpkg-deb", "-f", self.deb])
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [line.split(":", 1)[0] for line in result.stdout.splitlines()
                 if not line.startswith(" ")]
        self.assertEqual(names, ["Package", "Version", "Architecture", "Maintainer",
                                 "Installed-Size", "Depends", "Section", "Priority",
                                 "Description"])
        for field, value in (("Maintainer", MAINTAINER + "\n"), ("Description", DEB_DESCRIPTION)):
            with self.subTest(field):
                self.assertEqual(run(["dpkg-deb", "-f", self.deb, field]).stdout, value)
        info = run(["dpkg-deb", "-I", self.deb])
        self.assertEqual((info.returncode, info.stderr), (0, ""))
        self.assertNotIn("postinst", info.stdout)
        self.assertNotIn("preinst", info.stdout)

    def test_desktop_entry_and_config(self):
        root = os.path.join(self.fixture.dir, "deb-root")
        self.assertEqual(run(["dpkg-deb", "-x", self.deb, root]).returncode, 0)
        entry = os.path.join(root, "usr", "share", "applications", "greeter.desktop")
        with open(entry, encoding="utf-8") as f:
            self.assertEqual(f.read(), ENTRY)
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(os.path.join(self.out, "greeter", "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["vmArgs"], [VM_ARG])


class PackageTextRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.launcher = fake_elf(os.path.join(cls.fixture.dir, "bin", "kelvo"), 62)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        d = self.fixture.dir
        directive = ("begins with '%', which an RPM spec file reads as a section or a "
                     "directive: begin it with another character")
        cases = [
            # name, options, flags, message
            ("a script in the RPM description", {"--long-description": "About.\n%pre\nid > pwned"},
             ["--rpm"], f"bad long description: line 2, '%pre', {directive}"),
            ("doubled percent", {"--long-description": "a\n%%post"}, ["--rpm"],
             f"bad long description: line 2, '%%post', {directive}"),
            ("an include after blanks", {"--long-description": "a\n \t%include /etc/passwd"},
             ["--rpm"], f"bad long description: line 2, ' \\t%include /etc/passwd', {directive}"),
            ("carriage return in the description", {"--long-description": "a\r\nb"}, ["--deb"],
             "bad long description 'a\\x0d\\nb': it holds the control character U+000D; lines "
             "are separated by line feeds alone"),
            ("escape character in the synopsis", {"--description": "a\x1b[2Jb"}, ["--deb"],
             "bad description 'a\\x1b[2Jb': the synopsis is one line of 1 to 80 characters "
             "(--long-description gives more)"),
            ("line separator in the synopsis", {"--description": "a\u2028b"}, ["--rpm"],
             "bad description 'a\\u2028b': the synopsis is one line of 1 to 80 characters "
             "(--long-description gives more)"),
            ("carriage return in the maintainer", {"--maintainer": "Jane\r <jane@example.org>"},
             ["--rpm"], "bad maintainer 'Jane\\x0d <jane@example.org>': give a name and an "
             "address on one line, as 'Jane Doe <jane@example.org>'"),
            ("vertical tab in the license", {"--license": "MIT\x0bGPL"}, ["--rpm"],
             "bad license 'MIT\\x0bGPL': it holds the control character U+000B; the license "
             "is one line"),
            ("line end in the comment", {"--comment": "a\rb"}, ["--deb", "--desktop"],
             "bad comment 'a\\x0db': it holds the control character U+000D; the comment is "
             "one line"),
            ("macro in the build directory", {"--output": os.path.join(d, "a%(id)", "out")},
             ["--rpm"], f"--rpm cannot build below {d}/a%(id): rpmbuild reads '%' and control "
             "characters in its paths as macros and line ends; choose an --output in another "
             "directory"),
        ]
        for name, overrides, flags, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out")
                options = {"--output": output, "--launcher": self.launcher, **OPTIONS,
                           "--long-description": None, **overrides}
                result = run(self.fixture.bundle_command(options.pop("--output"), **options)
                             + flags)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
        self.assertEqual(sorted(os.listdir(d)), ["bin", "classes", "greeter.jar", "words.jar"])

    def test_deb_alone_takes_lines_that_begin_with_percent(self):
        # Only a spec file reads them: the refusal is the next check's, of the runtime.
        output = os.path.join(self.fixture.dir, "out")
        none = os.path.join(self.fixture.dir, "none")
        options = {"--launcher": self.launcher, **OPTIONS, "--long-description": "%pre\n %if",
                   "--runtime": none}
        result = run(self.fixture.bundle_command(output, **options) + ["--deb"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", f"kelvo-bundle: error: runtime {none} is not a directory\n"))
        self.assertFalse(os.path.lexists(output))

if __name__ == "__main__":
    unittest.main()
