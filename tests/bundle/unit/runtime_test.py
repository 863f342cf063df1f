"""kelvo_bundle.runtime: what jdeps, release files and a java that does not start print,
read back."""
import subprocess
import unittest

from kelvo_bundle import jdeps, runtime


def finished(status, stdout="", stderr=""):
    return subprocess.CompletedProcess([], status, stdout, stderr)


class JdepsOutputTest(unittest.TestCase):
    def test_modules_and_warnings(self):
        split = "Warning: split package: {} jrt:/{} /usr/share/java/xml-apis.jar"
        cases = [
            ("modules alone", "java.base,java.desktop,java.logging\n",
             (("java.base", "java.desktop", "java.logging"), ())),
            ("split packages add their modules, once each",
             "\n".join([split.format("javax.xml", "java.xml"),
                        split.format("org.w3c.dom", "java.xml"),
                        split.format("org.w3c.dom.css", "jdk.xml.dom"),
                        "java.base,java.desktop"]) + "\n",
             (("java.xml", "jdk.xml.dom", "java.base", "java.desktop"),
              ("split package: javax.xml jrt:/java.xml /usr/share/java/xml-apis.jar",
               "split package: org.w3c.dom jrt:/java.xml /usr/share/java/xml-apis.jar",
               "split package: org.w3c.dom.css jrt:/jdk.xml.dom /usr/share/java/xml-apis.jar"))),
            ("other warnings are warnings, not modules",
             "Warning: Path does not exist: a.jar\njava.base\n",
             (("java.base",), ("Path does not exist: a.jar",))),
            ("a line that is no module list", "Error: a.jar is a multi-release jar file\n",
             ((), ("Error: a.jar is a multi-release jar file",))),
            ("nothing", "", ((), ())),
        ]
        for name, output, expected in cases:
            with self.subTest(name):
                self.assertEqual(jdeps.parse_jdeps(output), expected)

    def test_release_modules(self):
        self.assertEqual(runtime.release_modules('JAVA_VERSION="17.0.9"\nMODULES="java.base java.xml"\n'),
                         ("java.base", "java.xml"))
        self.assertIsNone(runtime.release_modules('JAVA_VERSION="17.0.9"\n'))


class JvmComplaintTest(unittest.TestCase):
    def test_jvm_complaint(self):
        cases = [
            ("unknown option",
             "Unrecognized VM option 'UseG1GCC'\nDid you mean '(+/-)UseG1GC'? Error: Could not create "
             "the Java Virtual Machine.\nError: A fatal exception has occurred. Program will exit.\n",
             "Unrecognized VM option 'UseG1GCC'"),
            ("bad value", "Error occurred during initialization of VM\nToo small maximum heap\n",
             "Too small maximum heap"),
            ("nothing said", "", "status 1"),
        ]
        for name, stderr, expected in cases:
            with self.subTest(name):
                self.assertEqual(runtime.jvm_complaint(finished(1, stderr=stderr)), expected)


if __name__ == "__main__":
    unittest.main()
