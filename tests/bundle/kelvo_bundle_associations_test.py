"""kelvo-bundle --file-associations end to end: the fixture's packages with a new type
(its extensions, a description with markup characters, an icon) and a type the shared
MIME database has; the .deb unpacked with dpkg-deb -x, its desktop entry checked by
desktop-file-validate, its shared MIME-info file read by update-mime-database, and both
types opened by the entry as xdg-mime query default says, with XDG_DATA_DIRS in the
unpacked root; the RPM lists the same files.

Environment: as kelvo_bundle_test.py. Needs desktop-file-utils, shared-mime-info and
xdg-utils.
"""
import os
import shutil
import unittest

from images import png
from kelvo_bundle_test import Fixture, run

NEW_TYPE = "application/x-kelvo-greeting"
ENTRY = ("[Desktop Entry]\nType=Application\nName=greeter\nComment=prints a greeting\n"
         "Exec=/usr/bin/greeter %F\nTerminal=false\nCategories=Utility;\n"
         f"MimeType={NEW_TYPE};text/plain;\n")
MIME_INFO = f"""<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="{NEW_TYPE}">
    <comment>Greetings &lt;for&gt; &amp; "all" \u00e9</comment>
    <icon name="greeter-application-x-kelvo-greeting"/>
    <glob pattern="*.greet"/>
    <glob pattern="*.greet.txt"/>
  </mime-type>
</mime-info>
"""
ICON = "usr/share/icons/hicolor/48x48/mimetypes/greeter-application-x-kelvo-greeting.png"


class FileAssociationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        d = cls.fixture.dir
        with open(os.path.join(d, "type.png"), "wb") as f:
            f.write(png(48, 48))
        cls.greet = os.path.join(d, "greet.properties")
        with open(cls.greet, "w", encoding="latin-1") as f:
            f.write("# a type of its own\nmime-type = " + NEW_TYPE + "\nextension=greet,\\\n"
                    "    greet.txt\ndescription=Greetings <for> & \"all\" \\u00e9\n"
                    f"icon={d}/type.png\n")
        cls.text = os.path.join(d, "text.properties")
        with open(cls.text, "w", encoding="latin-1") as f:
            f.write("mime-type: text/plain\nextension: txt\n")
        cls.out = os.path.join(d, "out")
        cls.result = run(cls.fixture.bundle_command(os.path.join(cls.out, "greeter"), quiet=False)
                         + ["--deb", "--rpm", "--app-version", "1.0", "--maintainer",
                            "Jane Doe <jane@example.org>", "--description", "prints a greeting",
                            "--desktop", "--file-associations", cls.greet,
                            "--file-associations", cls.text], timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_packages_open_the_types(self):
        self.assertEqual((self.result.returncode, self.result.stdout), (0, ""), self.result.stderr)
        self.assertEqual([line for line in self.result.stderr.splitlines() if ": warning: " in line],
                         [f"kelvo-bundle: warning: --file-associations {self.text}: the shared "
                          "MIME database has text/plain already: its extensions, description "
                          "and icon are left to it"])
        root = os.path.join(self.fixture.dir, "root")
        result = run(["dpkg-deb", "-x", os.path.join(self.out, "greeter_1.0_amd64.deb"), root])
        self.assertEqual(result.returncode, 0, result.stderr)
        share = os.path.join(root, "usr", "share")
        with open(os.path.join(share, "applications", "greeter.desktop"), encoding="utf-8") as f:
            self.assertEqual(f.read(), ENTRY)
        with open(os.path.join(share, "mime", "packages", "greeter.xml"), encoding="utf-8") as f:
            self.assertEqual(f.read(), MIME_INFO)
        self.assertTrue(os.path.isfile(os.path.join(root, ICON)))
        result = run(["rpm", "-qlp", os.path.join(self.out, "greeter-1.0-1.x86_64.rpm")])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue({"/usr/share/applications/greeter.desktop",
                         "/usr/share/mime/packages/greeter.xml", "/" + ICON}
                        <= set(result.stdout.splitlines()), result.stdout)
        for tool in ("desktop-file-validate", "update-desktop-database", "update-mime-database",
                     "xdg-mime"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} missing (desktop-file-utils, "
                                 "shared-mime-info, xdg-utils)")
        empty = os.path.join(self.fixture.dir, "home")
        os.mkdir(empty)
        env = {"PATH": os.environ["PATH"], "HOME": empty, "XDG_DATA_HOME": empty,
               "XDG_DATA_DIRS": share}
        commands = [
            ["desktop-file-validate", os.path.join(share, "applications", "greeter.desktop")],
            ["update-mime-database", os.path.join(share, "mime")],
            ["update-desktop-database", os.path.join(share, "applications")],
        ]
        for command in commands:
            with self.subTest(command[0]):
                result = run(command, env=env)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        with open(os.path.join(share, "mime", "globs2"), encoding="utf-8") as f:
            globs = sorted(line.strip() for line in f if NEW_TYPE in line)
        self.assertEqual(globs, [f"50:{NEW_TYPE}:*.greet", f"50:{NEW_TYPE}:*.greet.txt"])
        for mime_type in (NEW_TYPE, "text/plain"):
            with self.subTest(mime_type):
                result = run(["xdg-mime", "query", "default", mime_type], env=env)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, "greeter.desktop\n", ""))


if __name__ == "__main__":
    unittest.main()
