"""kelvo-bundle makes bundles that hold the whole application: Debian's jython bundled
from its main jar alone (the jars its manifest's Class-Path names, recursively, copied
and named by the copies) and run with /usr/share/java hidden; --check of a bundle whose
jar names files outside it.

Environment: as kelvo_bundle_test.py. Needs Debian's jython, libmariadb-java,
libpostgresql-jdbc-java and libxz-java (the jars that jython's manifests name), and a
mount namespace of the test's own (unshare --mount, as root or in a user namespace).
"""
import json
import os
import shutil
import tempfile
import unittest

from kelvo_bundle_test import BUNDLE, JDK, LAUNCHER, run

JYTHON_JAR = "/usr/share/java/jython.jar"
# What the manifests of jython.jar and of the jars it names name, in the JVM's order.
JYTHON_JARS = [
    "jython", "servlet-api", "mariadb-java-client", "postgresql", "antlr3", "antlr3-runtime",
    "stringtemplate4", "asm", "asm-commons", "asm-util", "commons-compress", "xz", "guava",
    "icu4j", "jffi", "jnr-constants", "jnr-ffi", "jnr-netdb", "jnr-posix", "jline2", "jansi",
    "netty-buffer", "netty-codec", "netty-common", "netty-handler", "netty-resolver",
    "netty-transport", "jaxb-api"]
HELLO = 'import sys\nprint "jython %s: %d" % (sys.version.split()[0], 6 * 7)\n'
# jaxb-api.jar's module descriptor requires java.activation, which Java 17 lacks.
JAXB_WARNING = ("kelvo-bundle: warning: module java.xml.bind ({}) requires module "
                "java.activation, which neither the jars nor the JDK have: its classes that "
                "use java.activation will fail")


def hidden_run(hide, command):
    """Runs command with the directory hide emptied, in a mount namespace of its own."""
    user = [] if os.geteuid() == 0 else ["--map-root-user"]
    script = 'mount -t tmpfs tmpfs "$1" && shift && exec "$@"'
    return run(["unshare", *user, "--mount", "--propagation", "private", "sh", "-c", script,
                "sh", hide, *command])


class JythonBundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in JYTHON_JARS
                   if not os.path.isfile(f"/usr/share/java/{name}.jar")]
        assert not missing, ("install Debian's jython, libmariadb-java, libpostgresql-jdbc-java "
                             f"and libxz-java: {', '.join(missing)} missing")
        cls.dir = os.path.realpath(tempfile.mkdtemp(prefix="kelvo-whole-test-"))
        cls.bundle = os.path.join(cls.dir, "jython")
        cls.made = run([BUNDLE, "--name", "jython", "--main-jar", JYTHON_JAR, "--runtime", JDK,
                        "--launcher", LAUNCHER, "--output", cls.bundle], timeout=280)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_bundled_whole(self):
        modules = ("java.base, java.desktop, java.logging, java.management, java.scripting, "
                   "java.security.jgss, java.security.sasl, java.sql.rowset, java.xml, "
                   "jdk.unsupported")
        self.assertEqual((self.made.returncode, self.made.stdout, self.made.stderr.splitlines()),
                         (0, "", ["kelvo-bundle: checking the inputs",
                                  "kelvo-bundle: finding the modules the jars need (jdeps)",
                                  JAXB_WARNING.format("/usr/share/java/jaxb-api.jar"),
                                  f"kelvo-bundle: linking the runtime: {modules}",
                                  f"kelvo-bundle: copying {len(JYTHON_JARS)} jars into lib/",
                                  "kelvo-bundle: checking the bundle"]))
        with open(os.path.join(self.bundle, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["classPath"], [f"lib/{n}.jar" for n in JYTHON_JARS])
        self.assertEqual(sorted(os.listdir(os.path.join(self.bundle, "lib"))),
                         sorted(f"{n}.jar" for n in JYTHON_JARS))
        script = os.path.join(self.dir, "hello.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(HELLO)
        expected = run([os.path.join(JDK, "bin", "java"), "-jar", JYTHON_JAR, script])
        self.assertEqual((expected.returncode, expected.stdout), (0, "jython 2.7.3-DEV: 42\n"),
                         expected.stderr)
        result = hidden_run("/usr/share/java", [os.path.join(self.bundle, "jython"), script])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))
        # --check agrees with the build, jaxb-api.jar's missing requirement included.
        result = run([BUNDLE, "--check", self.bundle], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr.splitlines()),
                         (0, "", [f"kelvo-bundle: checking the bundle {self.bundle}",
                                  JAXB_WARNING.format(f"{self.bundle}/lib/jaxb-api.jar")]))

    def test_check_finds_files_outside(self):
        # jython.jar as Debian has it names its jars in /usr/share/java; without xz.jar,
        # commons-compress.jar names a file that the bundle lacks.
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        copy = os.path.join(self.dir, "bundle-copy")
        shutil.copytree(self.bundle, copy, symlinks=True)
        shutil.copyfile(JYTHON_JAR, os.path.join(copy, "lib", "jython.jar"))
        os.remove(os.path.join(copy, "lib", "xz.jar"))
        result = run([BUNDLE, "--check", copy, "--quiet"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, (
            f"config.json: 'classPath' element {JYTHON_JARS.index('xz')}, lib/xz.jar, does "
            "not exist\n"
            "lib/jython.jar: the Class-Path in its manifest names 25 files "
            "(/usr/share/java/servlet-api.jar and others), outside the bundle: the JVM looks "
            "for classes there\n"
            "lib/commons-compress.jar: the Class-Path in its manifest names lib/xz.jar, which "
            "the bundle lacks\n"), ""))


if __name__ == "__main__":
    unittest.main()
