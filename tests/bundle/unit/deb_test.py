"""kelvo_bundle.deb's pure parts: the package name, version, maintainer and synopsis
checks, the Description folding, the Depends field and the file name."""
import gzip
import unittest

from kelvo_bundle import deb
from kelvo_bundle.tools import BundleError


class DebFieldCheckTest(unittest.TestCase):
    def test_versions(self):
        cases = [
            # name, version, accepted
            ("upstream only", "1.0", True),
            ("with revision", "1.4.2-1", True),
            ("epoch", "2:1.0-3", True),
            ("tilde and plus", "1.0~rc1+dfsg", True),
            ("hyphen in upstream with revision", "1.0-beta-2", True),
            ("hyphen without revision", "1.0-", False),
            ("starts with a letter", "v1.0", False),
            ("empty", "", False),
            ("space", "1.0 beta", False),
            ("colon without epoch", "1.0:2", False),
            ("epoch not a number", "a:1.0", False),
            ("colon in upstream after epoch", "1:1.0:2", False),
            ("underscore", "1_0", False),
            ("revision with a colon", "1.0-1:2", False),
        ]
        for name, version, accepted in cases:
            with self.subTest(name):
                problem = deb.version_problem(version)
                self.assertEqual(problem is None, accepted, problem)
                if not accepted:
                    self.assertEqual(problem, f"bad package version '{version}': {deb.VERSION_RULE}")

    def test_names_maintainers_synopses(self):
        cases = [
            (deb.name_problem, "greeter", True),
            (deb.name_problem, "g++-4.9", True),
            (deb.name_problem, "g", False),
            (deb.name_problem, "Greeter", False),
            (deb.name_problem, "+greeter", False),
            (deb.name_problem, "my_app", False),
            (deb.maintainer_problem, "Jane Doe <jane@example.org>", True),
            (deb.maintainer_problem, "Jane Doe", False),
            (deb.maintainer_problem, "<jane@example.org>", False),
            (deb.maintainer_problem, "Jane, John <j@example.org>", False),
            (deb.maintainer_problem, "Jane\n<jane@example.org>", False),
            (deb.maintainer_problem, "Jane\r <jane@example.org>", False),
            (deb.maintainer_problem, "Jane %(id) \"Q\" $x <jane@example.org>", True),
            (deb.synopsis_problem, "one\rtwo", False),
            (deb.synopsis_problem, "one\u2028two", False),
            (deb.synopsis_problem, "not UTF-8 \udcff", False),
            (deb.synopsis_problem, "100% \"sure\" $x; %pre", True),
            (deb.long_description_problem, "a\n\tb\n", True),
            (deb.long_description_problem, "a\r\nb", False),
            (deb.long_description_problem, "a\x0cb", False),
            (deb.synopsis_problem, "prints a greeting", True),
            (deb.synopsis_problem, "x" * 80, True),
            (deb.synopsis_problem, "x" * 81, False),
            (deb.synopsis_problem, "  ", False),
            (deb.synopsis_problem, "one\ntwo", False),
        ]
        for check, value, accepted in cases:
            with self.subTest(f"{check.__name__} {value!r}"):
                self.assertEqual(check(value) is None, accepted, check(value))

    def test_package_file_name_drops_the_epoch(self):
        self.assertEqual(deb.package_file_name("greeter", "2:1.0-1", "linux-aarch64"),
                         "greeter_1.0-1_arm64.deb")
        self.assertEqual(deb.package_file_name("greeter", "1.0", "linux-x86_64"),
                         "greeter_1.0_amd64.deb")


class DebDescriptionTest(unittest.TestCase):
    def test_folding(self):
        long_words = " ".join(["word"] * 40)
        cases = [
            ("default sentence", None,
             "Description: shows\n greeter is a Java application, started by its own launcher "
             "with the Java\n runtime it carries in /opt/greeter."),
            ("paragraphs", "First one.\n\nSecond\none.",
             "Description: shows\n First one.\n .\n Second one."),
            ("blank line with spaces separates too", "a\n  \t\nb", "Description: shows\n a\n .\n b"),
            ("filled to 79 columns", long_words,
             "Description: shows\n " + " ".join(["word"] * 15) + "\n " + " ".join(["word"] * 15)
             + "\n " + " ".join(["word"] * 10)),
            ("indented line kept", "Usage:\n  greeter NAME\nthen more",
             "Description: shows\n Usage:\n   greeter NAME\n then more"),
            ("empty lines around dropped", "\n\nonly\n\n", "Description: shows\n only"),
            # A blank or lone-dot line would end the field or separate paragraphs.
            ("lone dot kept as a verbatim line", "a\n.\nb", "Description: shows\n a . b"),
            ("lone dot filled onto a line of its own", "x" * 78 + "\n.",
             "Description: shows\n " + "x" * 78 + "\n  ."),
            ("dot paragraph", "a\n\n.", "Description: shows\n a\n .\n  ."),
            ("indented dot", " .", "Description: shows\n  ."),
            ("blank first line", "   \nfirst", "Description: shows\n first"),
            ("field-like line", "a\nPackage: evil\n\nDepends: x",
             "Description: shows\n a Package: evil\n .\n Depends: x"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(deb.description_field("greeter", " shows ", text), expected)


class DebDependsTest(unittest.TestCase):
    def test_depends(self):
        cases = [
            ("glibc version compared by numbers",
             {"libc.so.6": "greeter", None: {"GLIBC_2.9", "GLIBC_2.34", "GLIBC_2.2.5"}}, set(),
             "libc6 (>= 2.34)"),
            ("libraries of several packages",
             {"libz.so.1": "jre/lib/libzip.so", "libm.so.6": "jre/lib/libjava.so",
              "libstdc++.so.6": "jre/lib/x.so", None: set()}, set(),
             "libc6, libstdc++6, zlib1g"),
            ("the bundle's own libraries need no package",
             {"libjvm.so": "jre/lib/libjava.so", "libc.so.6": "greeter", None: {"GLIBC_2.17"}},
             {"libjvm.so"}, "libc6 (>= 2.17)"),
        ]
        for name, needs, own, expected in cases:
            with self.subTest(name):
                self.assertEqual(deb.depends_field(needs, own), expected)

    def test_unknown_library_refused(self):
        with self.assertRaises(BundleError) as caught:
            deb.depends_field({"libfoo.so.3": "jre/lib/libbar.so", None: set()}, set())
        self.assertEqual(str(caught.exception),
                         "jre/lib/libbar.so needs libfoo.so.3, and no Debian package is known to "
                         "provide it")

    def test_changelog_is_the_same_for_the_same_date(self):
        first = deb.changelog("greeter", "1.0-1", "Jane Doe <jane@example.org>", 0)
        self.assertEqual(first, deb.changelog("greeter", "1.0-1", "Jane Doe <jane@example.org>", 0))
        self.assertEqual(gzip.decompress(first).decode(),
                         "greeter (1.0-1) unstable; urgency=medium\n\n  * Packaged with kelvo-bundle."
                         "\n\n -- Jane Doe <jane@example.org>  Thu, 01 Jan 1970 00:00:00 -0000\n")


if __name__ == "__main__":
    unittest.main()
