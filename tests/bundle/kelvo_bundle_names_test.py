"""kelvo-bundle --package-name and --replaces: the packages named apart from the
launcher, their /usr/bin links entries of the packages themselves (a dpkg of its own
sees the clash with another package's file), the packages they replace declared (and
given way to by dpkg); and the names that this machine's packages (installed, or in its
package lists) already have refused, with the way out in the message.

Environment: as kelvo_bundle_test.py; Debian's coreutils and groovy installed (groovy's
/usr/bin/groovy an alternative), Debian's hello in the package lists and not installed.
"""
import os
import unittest

from kelvo_bundle_test import Fixture, fake_elf, run

PACKAGE = ["--app-version", "1.0", "--maintainer", "Jane Doe <jane@example.org>",
           "--description", "prints a greeting"]


def words_launcher(directory):
    path = os.path.join(directory, "words.properties")
    with open(path, "w", encoding="utf-8") as f:
        f.write("main-class=demo.words.Words\n")
    return path


class PackageNameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.out = os.path.join(cls.fixture.dir, "out")
        command = cls.fixture.bundle_command(os.path.join(cls.out, "greeter"), **{
            "--package-name": "kelvo-greeter", "--replaces": ["old-greeter", "kelvo-greeter"],
            "--add-launcher": f"words={words_launcher(cls.fixture.dir)}"})
        cls.result = run(command + PACKAGE + ["--deb", "--rpm"], timeout=300)
        cls.deb = os.path.join(cls.out, "kelvo-greeter_1.0_amd64.deb")
        cls.rpm = os.path.join(cls.out, "kelvo-greeter-1.0-1.x86_64.rpm")

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr),
                         (0, "", ""))

    def test_deb(self):
        self.assertEqual(sorted(os.listdir(self.out)), ["greeter", "kelvo-greeter-1.0-1.x86_64.rpm",
                                                        "kelvo-greeter_1.0_amd64.deb"])
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Conflicts", "Replaces"]).stdout
        self.assertEqual(fields, "Package: kelvo-greeter\nConflicts: old-greeter\n"
                                 "Replaces: old-greeter\n")
        entries = [line.split(None, 5)[5] for line in
                   run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()]
        # The links are files of the package, which dpkg holds against every other's.
        self.assertIn("./usr/bin/greeter -> /opt/kelvo-greeter/greeter", entries)
        self.assertIn("./usr/bin/words -> /opt/kelvo-greeter/words", entries)
        self.assertIn("./opt/kelvo-greeter/greeter", entries)
        self.assertIn("./usr/share/doc/kelvo-greeter/copyright", entries)
        self.assertEqual([e for e in entries if e.startswith("./usr/bin/")],
                         ["./usr/bin/", "./usr/bin/greeter -> /opt/kelvo-greeter/greeter",
                          "./usr/bin/words -> /opt/kelvo-greeter/words"])

    def test_rpm(self):
        result = run(["rpm", "-qp", "--qf", "%{NAME}\\n[C %{CONFLICTS}\\n][O %{OBSOLETES}\\n]"
                      "[F %{FILENAMES}\\n]", self.rpm])
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:3], ["kelvo-greeter", "C old-greeter", "O old-greeter"])
        self.assertIn("F /usr/bin/greeter", lines)
        self.assertIn("F /usr/bin/words", lines)
        self.assertIn("F /opt/kelvo-greeter/greeter", lines)


    def test_dpkg_sees_a_clash_and_takes_the_replaced_package_place(self):
        # A dpkg database of its own: a package that has /usr/bin/words stops the install;
        # old-greeter, which this package replaces, gives way to it.
        root = os.path.join(self.fixture.dir, "dpkg-root")
        for directory in ("info", "updates"):
            os.makedirs(os.path.join(root, "var", "lib", "dpkg", directory))
        open(os.path.join(root, "var", "lib", "dpkg", "status"), "w").close()
        as_root = [] if os.geteuid() == 0 else ["unshare", "--map-root-user"]
        dpkg = as_root + ["dpkg", f"--root={root}", "--force-not-root", "--force-script-chrootless",
                          "--force-depends", "--log=/dev/null"]
        for package, command in (("other-greeter", "words"), ("old-greeter", "greeter")):
            tree = os.path.join(self.fixture.dir, package)
            os.makedirs(os.path.join(tree, "DEBIAN"))
            os.makedirs(os.path.join(tree, "usr", "bin"))
            with open(os.path.join(tree, "DEBIAN", "control"), "w", encoding="utf-8") as f:
                f.write(f"Package: {package}\nVersion: 1\nArchitecture: all\n"
                        "Maintainer: Jane Doe <jane@example.org>\nDescription: a command\n")
            with open(os.path.join(tree, "usr", "bin", command), "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n")
            self.assertEqual(run(["dpkg-deb", "--build", "--root-owner-group", tree,
                                  tree + ".deb"]).returncode, 0)
        installed = run(dpkg + ["-i", os.path.join(self.fixture.dir, "other-greeter.deb")])
        self.assertEqual(installed.returncode, 0, installed.stderr)
        result = run(dpkg + ["-i", self.deb])
        self.assertEqual(result.returncode, 1)
        self.assertIn("trying to overwrite '/usr/bin/words', which is also in package "
                      "other-greeter 1\n", result.stderr)
        for step in (["-r", "other-greeter"], ["-i", os.path.join(self.fixture.dir, "old-greeter.deb")],
                     ["-i", self.deb]):
            result = run(dpkg + step)
            self.assertEqual(result.returncode, 0, result.stderr)
        listed = run(dpkg + ["-l", "old-greeter", "kelvo-greeter"]).stdout
        self.assertNotIn("ii  old-greeter", listed)
        self.assertIn("ii  kelvo-greeter", listed)
        self.assertEqual(os.readlink(os.path.join(root, "usr", "bin", "greeter")),
                         "/opt/kelvo-greeter/greeter")
        result = run(dpkg + ["-r", "kelvo-greeter"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.lexists(os.path.join(root, "usr", "bin", "greeter")))
        self.assertFalse(os.path.lexists(os.path.join(root, "opt", "kelvo-greeter")))


class PackageNameRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.launcher = fake_elf(os.path.join(cls.fixture.dir, "bin", "kelvo"), 62)
        cls.words = words_launcher(cls.fixture.dir)

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_refusals(self):
        d = self.fixture.dir
        none = os.path.join(d, "none")
        way_out = "give the launcher another name, or --replaces {0} if this package is to replace that one"
        cases = [
            # name, options, flags, message
            ("an installed package's name", {"--name": "coreutils"}, ["--deb"],
             "package name coreutils is taken: the installed package coreutils has it (dpkg-query "
             "-W coreutils); give another --package-name, or --replaces coreutils if this "
             "package is to replace that one"),
            ("a name in the package lists", {"--package-name": "hello"}, ["--rpm"],
             "package name hello is taken: this machine's package lists have it (apt-cache "
             "showpkg hello); give another --package-name, or --replaces hello if this package "
             "is to replace that one"),
            ("a command of merged /usr", {"--name": "ls", "--package-name": "greeter"}, ["--deb"],
             "/usr/bin/ls is taken: the package coreutils has it (dpkg-query -S /bin/ls); "
             + way_out.format("coreutils")),
            ("a further launcher's command", {"--add-launcher": f"ls={self.words}"}, ["--rpm"],
             "/usr/bin/ls is taken: the package coreutils has it (dpkg-query -S /bin/ls); "
             + way_out.format("coreutils")),
            ("an alternative", {"--name": "groovy", "--package-name": "greeter"}, ["--deb"],
             "/usr/bin/groovy is taken: the package groovy has it (dpkg-query -S "
             "/usr/share/groovy/bin/groovy, where /usr/bin/groovy leads); " + way_out.format("groovy")),
            # Past the names, the next check refuses the runtime.
            ("replaced", {"--name": "ls", "--package-name": "greeter", "--replaces": "coreutils"},
             ["--deb"], f"runtime {none} is not a directory"),
            ("a command the packages cannot name", {"--name": "my greeter",
                                                    "--package-name": "greeter"}, ["--deb"],
             "bad command name 'my greeter': a package links each launcher into /usr/bin by its "
             "name, which may hold letters, digits and '.', '_', '+', '-', starting with a letter "
             "or digit"),
            ("a package name Debian refuses", {"--package-name": "Greeter"}, ["--deb"],
             "bad package name 'Greeter': a Debian package name is two or more lowercase letters, "
             "digits and '+', '-', '.', starting with a letter or digit"),
            ("a replaced name Debian refuses", {"--replaces": "Old"}, ["--deb"],
             "--replaces: bad package name 'Old': a Debian package name is two or more lowercase "
             "letters, digits and '+', '-', '.', starting with a letter or digit"),
            ("package name without a package", {"--package-name": "greeter"}, [],
             "--package-name needs --deb or --rpm"),
            ("replaces without a package", {"--replaces": "old"}, [], "--replaces needs --deb or --rpm"),
        ]
        for name, overrides, flags, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out")
                options = {"--launcher": self.launcher, "--runtime": none, **overrides}
                result = run(self.fixture.bundle_command(output, **options)
                             + (PACKAGE if flags else []) + flags)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))


if __name__ == "__main__":
    unittest.main()
