"""kelvo_bundle.rpm's pure parts: versions split into epoch, version and release, the
file name, the Requires and the .spec file."""
import unittest

from kelvo_bundle import rpm
from kelvo_bundle.tools import BundleError


class RpmVersionTest(unittest.TestCase):
    def test_versions(self):
        cases = [
            # name, application version, epoch, version, release (None: refused)
            ("version only", "1.4.2", (None, "1.4.2", "1")),
            ("with release", "1.4.2-3", (None, "1.4.2", "3")),
            ("epoch", "2:1.0-1.el9", ("2", "1.0", "1.el9")),
            ("tilde, caret, plus, underscore", "1.0~rc1^git5+x_y", (None, "1.0~rc1^git5+x_y", "1")),
            ("hyphen in the version", "1.0-beta-2", None),
            ("empty release", "1.0-", None),
            ("epoch not a number", "a:1.0", None),
            ("colon in the version", "1.0:2", None),
            ("starts with a dot", ".1", None),
            ("space", "1.0 beta", None),
            ("empty", "", None),
        ]
        for name, version, expected in cases:
            with self.subTest(name):
                self.assertEqual(rpm.split_version(version), expected)

    def test_file_names(self):
        self.assertEqual(rpm.package_file_name("greeter", "1.0", "2", "linux-x86_64"),
                         "greeter-1.0-2.x86_64.rpm")
        self.assertEqual(rpm.package_file_name("greeter", "1.0", "1", "linux-aarch64"),
                         "greeter-1.0-1.aarch64.rpm")


class RpmRequiresTest(unittest.TestCase):
    def test_requires_of_what_the_files_need(self):
        files = [
            ({"libc.so.6", "libjvm.so"}, {"libc.so.6": {"GLIBC_2.34", "GLIBC_2.2.5"}}),
            ({"libz.so.1", "libc.so.6"}, {"libjvm.so": {"SUNWprivate_1.1"},
                                           "libc.so.6": {"GLIBC_2.2.5"}}),
            (set(), {}),
        ]
        self.assertEqual(rpm.requires(files, {"libjvm.so", "libjava.so"}), [
            "libc.so.6()(64bit)", "libc.so.6(GLIBC_2.2.5)(64bit)", "libc.so.6(GLIBC_2.34)(64bit)",
            "libz.so.1()(64bit)"])
        self.assertEqual(rpm.requires([], set()), [])


class RpmTextTest(unittest.TestCase):
    def test_description_lines_rpm_reads_as_directives(self):
        cases = [
            # name, text, the line refused (None: accepted)
            ("section", "About.\n%pre\nid > pwned", "line 2, '%pre'"),
            ("section in capitals", "%POSTUN", "line 1, '%POSTUN'"),
            ("doubled percent", "a\n%%post", "line 2, '%%post'"),
            ("include after blanks", "a\n \t%include /etc/passwd", "line 2, ' \\t%include /etc/passwd'"),
            ("conditional", "  %if 1", "line 1, '  %if 1'"),
            ("percent inside lines", "a %pre b\n x %(id)\n$HOME \\", None),
            ("none", None, None),
        ]
        for name, text, refused in cases:
            with self.subTest(name):
                problem = rpm.spec_description_problem(text)
                self.assertEqual(problem, None if refused is None else
                                 f"bad long description: {refused}, begins with '%', which an "
                                 "RPM spec file reads as a section or a directive: begin it "
                                 "with another character")

    def test_requires_names_checked(self):
        for needed, versions in (({"libx.so\n%post"}, {}), (set(), {"libc.so.6": {"G 1"}}),
                                 (set(), {"lib(x)": {"V1"}})):
            with self.subTest(repr((needed, versions))), self.assertRaises(BundleError):
                rpm.requires([(needed, versions)], set())

    def test_work_path(self):
        self.assertIsNone(rpm.work_path_problem("/tmp/my apps"))
        self.assertEqual(rpm.work_path_problem("/tmp/a%(id)"),
                         "--rpm cannot build below /tmp/a%(id): rpmbuild reads '%' and control "
                         "characters in its paths as macros and line ends; choose an --output "
                         "in another directory")
        self.assertIsNotNone(rpm.work_path_problem("/tmp/a\nb"))


class RpmSpecTest(unittest.TestCase):
    def test_spec(self):
        package = rpm.Rpm(epoch="2", version="1.0", release="1", synopsis="100% greeting",
                          long_description="Greets.\n\nIn %{two} paragraphs.\n",
                          license="MIT", maintainer="Jane Doe <jane@example.org>",
                          copyright=None, file="greeter-1.0-1.x86_64.rpm", epoch_time=None)
        self.assertEqual(rpm.spec_text("greeter", package, ["libc.so.6()(64bit)"],
                                       ["/opt/greeter", "/usr/bin/greeter"]),
                         "Name: greeter\nEpoch: 2\nVersion: 1.0\nRelease: 1\n"
                         "Summary: 100%% greeting\nLicense: MIT\n"
                         "Packager: Jane Doe <jane@example.org>\nAutoReqProv: no\n"
                         "Requires: libc.so.6()(64bit)\n\n%description\nGreets.\n\n"
                         "In %%{two} paragraphs.\n\n%files\n%defattr(-,root,root,-)\n"
                         "/opt/greeter\n/usr/bin/greeter\n")

    def test_default_description(self):
        package = rpm.Rpm(epoch=None, version="1.0", release="1", synopsis="greets",
                          long_description=None, license="Unknown", maintainer="J D <j@d.org>",
                          copyright=None, file="x", epoch_time=None)
        spec = rpm.spec_text("greeter", package, [], [])
        self.assertIn("\n%description\ngreeter is a Java application, started by its own "
                      "launcher with the Java runtime it carries in /opt/greeter.\n\n", spec)
        self.assertNotIn("Epoch:", spec)
        self.assertNotIn("Requires:", spec)


if __name__ == "__main__":
    unittest.main()
