"""kelvo_bundle.host: the JDK for this machine and the programs on PATH, found once."""
import os
import shutil
import stat
import tempfile
import unittest

from kelvo_bundle import host
from kelvo_bundle.tools import BundleError


def program(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(path, stat.S_IRWXU)


class HostTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        # A JDK with jlink and jdeps but no jimage; one without jlink; javac of a third
        # reached through a link on PATH, as Debian's alternatives do.
        self.jdk = os.path.join(self.top, "jdk")
        for tool in ("java", "jar", "jdeps", "jlink"):
            program(os.path.join(self.jdk, "bin", tool))
        self.runtime = os.path.join(self.top, "runtime")
        program(os.path.join(self.runtime, "bin", "java"))
        self.linked = os.path.join(self.top, "linked")
        for tool in ("javac", "jlink"):
            program(os.path.join(self.linked, "bin", tool))
        self.path = os.path.join(self.top, "path")
        os.mkdir(self.path)
        os.symlink(os.path.join(self.linked, "bin", "javac"), os.path.join(self.path, "javac"))
        program(os.path.join(self.path, "dpkg-deb"))

    def test_jdk(self):
        missing = os.path.join(self.top, "missing")
        cases = [
            ("--jlink-jdk", self.jdk, {"JAVA_HOME": self.linked}, self.jdk),
            ("--jlink-jdk without jlink", self.runtime, {"JAVA_HOME": self.jdk},
             f"--jlink-jdk {self.runtime} has no bin/jlink"),
            ("JAVA_HOME", None, {"JAVA_HOME": self.jdk, "PATH": self.path}, self.jdk),
            ("JAVA_HOME without jlink, then javac's JDK", None,
             {"JAVA_HOME": self.runtime, "PATH": self.path}, self.linked),
            ("none", None, {"JAVA_HOME": missing, "PATH": missing}, None),
        ]
        for name, jlink_jdk, environ, expected in cases:
            with self.subTest(name):
                found = host.resolve_host(jlink_jdk, environ)
                if isinstance(expected, str) and not os.path.isdir(expected):
                    with self.assertRaises(BundleError) as caught:
                        found.host_jdk()
                    self.assertEqual(str(caught.exception), expected)
                elif expected is None:
                    self.assertIsNone(found.host_jdk())
                else:
                    self.assertEqual(found.host_jdk().home, expected)

    def test_jdk_tools(self):
        jdk = host.read_jdk(self.jdk)
        self.assertEqual((jdk.jdeps, jdk.jlink, jdk.jimage),
                         (os.path.join(self.jdk, "bin", "jdeps"),
                          os.path.join(self.jdk, "bin", "jlink"), None))
        with self.assertRaises(BundleError) as caught:
            jdk.need("jimage")
        self.assertEqual(str(caught.exception), f"no bin/jimage in JDK {self.jdk}")

    def test_programs(self):
        found = host.resolve_host(None, {"PATH": self.path, "QEMU_LD_PREFIX": "/sysroot"})
        self.assertEqual(found.program("dpkg-deb"), os.path.join(self.path, "dpkg-deb"))
        self.assertIsNone(found.program("rpmbuild"))
        self.assertIsNone(found.emulator("linux-aarch64"))
        self.assertEqual(found.sysroots["linux-aarch64"], "/sysroot")


if __name__ == "__main__":
    unittest.main()
