"""kelvo-bundle makes bundles that hold the whole application: Debian's jython bundled
from its main jar alone (the jars its manifest's Class-Path names, recursively, copied
and named by the copies) and run with /usr/share/java hidden; --check of a bundle whose
jar names files outside it; jEdit from the files of Debian's package (downloaded and
unpacked, not installed), its jar and its application files (--app-content), started
under Xvfb, where its window is the editor's.

Environment: as kelvo_bundle_test.py. Needs Debian's jython, libmariadb-java,
libpostgresql-jdbc-java and libxz-java (the jars that jython's manifests name), a mount
namespace of the test's own (unshare --mount, as root or in a user namespace), apt-get
download of Debian's jedit (not installed), xvfb and xdotool.
"""
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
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


JEDIT_CONTENT = ("keymaps", "macros", "modes", "properties", "startup", "doc")
EDITOR_TITLE = "jEdit - Untitled-1"


def window_names(display):
    result = run(["xdotool", "search", "--name", "."], env={**os.environ, "DISPLAY": display})
    names = set()
    for window in result.stdout.split():
        name = run(["xdotool", "getwindowname", window], env={**os.environ, "DISPLAY": display})
        names.add(name.stdout.strip())
    return names


class JEditBundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.realpath(tempfile.mkdtemp(prefix="kelvo-jedit-test-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_starts_with_its_files(self):
        self.assertFalse(os.path.exists("/usr/share/jedit"), "Debian's jedit is installed")
        for tool in ("Xvfb", "xdotool", "apt-get", "dpkg-deb"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} missing (xvfb, xdotool, apt)")
        result = run(["apt-get", "download", "jedit"], cwd=self.dir, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = os.path.join(self.dir, "root")
        result = run(["dpkg-deb", "-x", *glob.glob(os.path.join(self.dir, "jedit_*.deb")), root])
        self.assertEqual(result.returncode, 0, result.stderr)
        share = os.path.join(root, "usr", "share", "jedit")
        bundle = os.path.join(self.dir, "jedit")
        command = [BUNDLE, "--name", "jedit", "--jar", os.path.join(share, "jedit.jar"),
                   "--vm-arg", "-Djedit.home=$APPDIR", "--runtime", JDK, "--launcher", LAUNCHER,
                   "--output", bundle]
        for name in JEDIT_CONTENT:
            command += ["--app-content", os.path.join(share, name)]
        result = run(command, timeout=280)
        # doc is a link to /usr/share/doc/jedit, whose licences link out of it.
        left_out = [f"kelvo-bundle: warning: --app-content: doc/{name} is a link out of the tree "
                    f"(to ../../common-licenses/{licence}): left out"
                    for name, licence in (("Apache.LICENSE.txt", "Apache-2.0"),
                                          ("COPYING.DOC.txt", "GFDL-1.2"),
                                          ("COPYING.txt", "GPL-2"))]
        self.assertEqual((result.returncode, result.stdout, result.stderr.splitlines()),
                         (0, "", ["kelvo-bundle: checking the inputs", *left_out,
                                  "kelvo-bundle: finding the modules the jars need (jdeps)",
                                  "kelvo-bundle: linking the runtime: java.base, java.desktop",
                                  "kelvo-bundle: copying 1 jar into lib/",
                                  "kelvo-bundle: trying the JVM options",
                                  "kelvo-bundle: checking the bundle"]))
        self.assertEqual(sorted(os.listdir(bundle)),
                         sorted(("config.json", "jedit", "jre", "lib") + JEDIT_CONTENT))
        self.assertEqual(sorted(os.listdir(os.path.join(bundle, "modes"))),
                         sorted(os.listdir(os.path.join(share, "modes"))))
        # One start under Xvfb: the editor's window, not the dialog of a broken installation.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                 "1024x768x24"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        editor = None
        try:
            display = ":" + xvfb.stdout.readline().strip()
            home = os.path.join(self.dir, "home")
            os.mkdir(home)
            editor = subprocess.Popen([os.path.join(bundle, "jedit"), "-nosplash", "-noserver",
                                       f"-settings={home}/settings"],
                                      env={**os.environ, "DISPLAY": display, "HOME": home},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            names = set()
            deadline = time.monotonic() + 90
            while EDITOR_TITLE not in names and time.monotonic() < deadline and \
                    editor.poll() is None:
                time.sleep(0.5)
                names = window_names(display)
            self.assertIn(EDITOR_TITLE, names)
            self.assertNotIn("Fatal Error", names)
        finally:
            if editor is not None:
                editor.kill()
                editor.communicate()
            xvfb.kill()
            xvfb.communicate()


if __name__ == "__main__":
    unittest.main()
