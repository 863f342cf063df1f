"""kelvo-bundle on real applications: Debian's fop (9 jars, and the 2 that their manifests
name, two of which split the java.xml packages) and groovy (36 jars in /usr/share/groovy/lib), bundled with a runtime
jlinked from the modules jdeps finds, run as java -cp runs the same jars; a runtime to
copy that lacks a module the jars need, for either target; --modules and --add-modules.

Environment: as kelvo_bundle_test.py. Needs Debian's fop and groovy packages.
"""
import os
import re
import shutil
import unittest

from kelvo_bundle_test import BUNDLE, JDK, LAUNCHER, Fixture, fake_elf, run

JAVA = os.path.join(JDK, "bin", "java")
# What /usr/bin/fop puts on the class path, of what the fop package brings, and its options.
FOP_JARS = [f"/usr/share/java/{name}.jar" for name in
            ("commons-io", "xml-apis", "batik-all", "commons-logging", "xmlgraphics-commons",
             "xml-apis-ext", "fontbox2", "fop")] + ["/usr/share/fop/fop-hyph.jar"]
FOP_OPTIONS = ["-Djava.awt.headless=true",
               "-Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.SimpleLog"]
FOP_MAIN = "org.apache.fop.cli.Main"
GROOVY_LIB = "/usr/share/groovy/lib"
GROOVY_MAIN = "groovy.ui.GroovyMain"
# A modular jar whose descriptor requires java.activation, which Java 17 lacks.
JAXB_API = "/usr/share/java/jaxb-api.jar"
HELLO_FO = """<?xml version="1.0"?>
<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format">
  <fo:layout-master-set>
    <fo:simple-page-master master-name="page"><fo:region-body/></fo:simple-page-master>
  </fo:layout-master-set>
  <fo:page-sequence master-reference="page">
    <fo:flow flow-name="xsl-region-body"><fo:block>Hello from a bundle</fo:block></fo:flow>
  </fo:page-sequence>
</fo:root>
"""


def debian_jars():
    """Fails unless fop's and groovy's jars are installed."""
    missing = [jar for jar in FOP_JARS if not os.path.isfile(jar)]
    if not os.path.isdir(GROOVY_LIB):
        missing.append(GROOVY_LIB)
    assert not missing, f"install Debian's fop and groovy packages: {', '.join(missing)} missing"


def groovy_jars():
    """The jars of /usr/share/groovy/lib as kelvo-bundle --input takes them: files, sorted."""
    return [os.path.join(GROOVY_LIB, n) for n in sorted(os.listdir(GROOVY_LIB))
            if n.endswith(".jar") and os.path.isfile(os.path.join(GROOVY_LIB, n))]


def fop_command(output, *extra):
    # The manifests of batik-all.jar and commons-logging.jar name optional jars that are not
    # installed.
    command = [BUNDLE, "--name", "fop", "--main-class", FOP_MAIN, "--output", output,
               "--skip-missing-class-path"]
    for jar in FOP_JARS:
        command += ["--jar", jar]
    for option in FOP_OPTIONS:
        command += ["--vm-arg", option]
    return command + list(extra)


def jdeps_warnings(jars):
    """What jdeps itself warns of these jars, as kelvo-bundle --verbose shows it."""
    result = run([os.path.join(JDK, "bin", "jdeps"), "--print-module-deps", "--ignore-missing-deps",
                  "--multi-release", "base", *jars], timeout=240)
    assert result.returncode == 0, result.stderr
    return ["kelvo-bundle: warning: jdeps: " + line[len("Warning: "):]
            for line in (result.stdout + result.stderr).splitlines() if line.startswith("Warning: ")]


def release_modules(jre):
    with open(os.path.join(jre, "release"), encoding="utf-8") as f:
        return re.search(r'^MODULES="([^"]*)"', f.read(), re.M).group(1).split()


class BundleDebianAppsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        debian_jars()
        cls.dir = os.path.realpath(__import__("tempfile").mkdtemp(prefix="kelvo-apps-test-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_fop_renders_as_with_java(self):
        bundle = os.path.join(self.dir, "fop")
        result = run(fop_command(bundle, "--runtime", JDK, "--launcher", LAUNCHER), timeout=280)
        # The jars that the manifests name are copied too, as the JVM would find them
        # (those not installed are left out). The split packages are summed up in one of
        # jdeps' warnings, and their module is linked: the runtime's java.xml, not
        # xml-apis.jar, then gives javax.xml, as with java -cp.
        named = [f"/usr/share/java/{name}.jar" for name in ("rhino", "jaxp-1.4")]
        left_out = [("batik-all", "xalan2"), ("commons-logging", "avalon-framework"),
                    ("commons-logging", "excalibur-logkit"), ("commons-logging", "log4j-1.2")]
        modules = ("java.base, java.compiler, java.desktop, java.logging, java.scripting, "
                   "java.xml, jdk.xml.dom")
        self.assertEqual((result.returncode, result.stdout, result.stderr.splitlines()),
                         (0, "", ["kelvo-bundle: checking the inputs",
                                  *[f"kelvo-bundle: warning: /usr/share/java/{jar}.jar: the "
                                    "Class-Path in its manifest names "
                                    f"/usr/share/java/{missing}.jar, which is not found: left out"
                                    for jar, missing in left_out],
                                  "kelvo-bundle: finding the modules the jars need (jdeps)",
                                  "kelvo-bundle: warning: jdeps: "
                                  f"{len(jdeps_warnings(FOP_JARS + named))} split packages (their "
                                  "classes come from the runtime's java.xml, jdk.xml.dom, not "
                                  "from jaxp-1.4.jar); --verbose shows each",
                                  f"kelvo-bundle: linking the runtime: {modules}",
                                  "kelvo-bundle: copying 11 jars into lib/",
                                  "kelvo-bundle: trying the JVM options",
                                  "kelvo-bundle: checking the bundle"]))
        self.assertIn("java.xml", release_modules(os.path.join(bundle, "jre")))
        fo = os.path.join(self.dir, "hello.fo")
        with open(fo, "w", encoding="utf-8") as f:
            f.write(HELLO_FO)
        outputs = []
        for name, command in (("java", [JAVA, "-cp", ":".join(FOP_JARS), *FOP_OPTIONS, FOP_MAIN]),
                              ("bundle", [os.path.join(bundle, "fop")])):
            pdf = os.path.join(self.dir, f"{name}.pdf")
            result = run(command + ["-fo", fo, "-pdf", pdf])
            with open(pdf, "rb") as f:
                outputs.append((result.returncode, result.stdout, result.stderr, f.read(5)))
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[1][:4:3], (0, b"%PDF-"))

    def test_groovy_runs_as_with_java(self):
        bundle = os.path.join(self.dir, "groovy")
        # The manifests of Debian's groovy jars name optional jars that are not installed.
        result = run([BUNDLE, "--name", "groovy", "--input", GROOVY_LIB, "--skip-missing-class-path",
                      "--main-class", GROOVY_MAIN,
                      "--runtime", JDK, "--launcher", LAUNCHER, "--output", bundle, "--quiet"],
                     timeout=280)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(len(os.listdir(os.path.join(bundle, "lib"))), len(groovy_jars()))
        script = ['-e', 'println "groovy " + GroovySystem.version + ": " + (6 * 7)']
        expected = run([JAVA, "-cp", ":".join(groovy_jars()), GROOVY_MAIN, *script])
        self.assertEqual(expected.returncode, 0, expected.stderr)
        result = run([os.path.join(bundle, "groovy"), *script])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))

    def test_runtime_without_the_modules_refused(self):
        # A runtime to copy is checked against the modules the jars need, for either target
        # (jlink added java.xml, which java.desktop requires).
        small = os.path.join(self.dir, "small-jre")
        result = run([os.path.join(JDK, "bin", "jlink"), "--add-modules", "java.base,java.desktop",
                      "--output", small], timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        arm = os.path.join(self.dir, "arm-jre")
        fake_elf(os.path.join(arm, "lib", "server", "libjvm.so"), 183)
        with open(os.path.join(arm, "release"), "w") as f:
            f.write('JAVA_VERSION="17.0.9"\nMODULES="java.base java.desktop java.logging"\n')
        arm_launcher = fake_elf(os.path.join(self.dir, "arm-bin", "kelvo"), 183)
        cases = [
            ("linux-x86_64", small, LAUNCHER,
             "java.compiler, java.logging, java.scripting, jdk.xml.dom"),
            ("linux-aarch64", arm, arm_launcher,
             "java.compiler, java.scripting, java.xml, jdk.xml.dom"),
        ]
        for target, runtime, launcher, missing in cases:
            with self.subTest(target):
                output = os.path.join(self.dir, "refused", "fop")
                result = run(fop_command(output, "--runtime", runtime, "--target", target,
                                         "--launcher", launcher, "--quiet"), timeout=240)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: runtime {runtime} lacks modules the "
                                  f"jars need: {missing}\n"))
                self.assertFalse(os.path.lexists(os.path.dirname(output)))



class BundleModulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def test_modules_given(self):
        f = self.fixture
        # --modules replaces what jdeps finds, --add-modules adds to it.
        bundle = os.path.join(f.dir, "with-sql")
        result = run(f.bundle_command(bundle) + ["--modules", "java.base", "--add-modules",
                                                 "java.sql,jdk.unsupported"], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        modules = release_modules(os.path.join(bundle, "jre"))
        self.assertEqual([m in modules for m in ("java.base", "java.sql", "jdk.unsupported")],
                         [True, True, True])
        result = run([os.path.join(bundle, "greeter"), "x"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [x]\n", ""))

        output = os.path.join(f.dir, "refused")
        cases = [
            ("module the JDK lacks", ["--add-modules", "java.base,no.such.module"],
             f"JDK {JDK} has no module no.such.module (no jmods/no.such.module.jmod)"),
            ("bad name", ["--modules", "java base"], "bad module name 'java base' in --modules"),
            ("no module", ["--modules", ","], "--modules names no module"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                result = run(f.bundle_command(output) + extra)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))

    def test_modular_jar_with_a_missing_requirement(self):
        # jdeps stops on jaxb-api.jar's descriptor: its classes are read as plain ones, the
        # requirements the JDK has (java.xml) are linked, and --check agrees.
        self.assertTrue(os.path.isfile(JAXB_API), "install Debian's libjaxb-api-java")
        f = self.fixture
        bundle = os.path.join(f.dir, "with-jaxb")
        result = run(f.bundle_command(bundle, quiet=False,
                                      **{"--jar": [f.app_jar, f.words_jar, JAXB_API]}),
                     timeout=240)
        warning = ("kelvo-bundle: warning: module java.xml.bind ({}) requires module "
                   "java.activation, which neither the jars nor the JDK have: its classes "
                   "that use java.activation will fail")
        modules = "java.base, java.desktop, java.logging, java.xml"
        self.assertEqual((result.returncode, result.stdout, result.stderr.splitlines()),
                         (0, "", ["kelvo-bundle: checking the inputs",
                                  "kelvo-bundle: finding the modules the jars need (jdeps)",
                                  warning.format(JAXB_API),
                                  f"kelvo-bundle: linking the runtime: {modules}",
                                  "kelvo-bundle: copying 3 jars into lib/",
                                  "kelvo-bundle: trying the JVM options",
                                  "kelvo-bundle: checking the bundle"]))
        result = run([BUNDLE, "--check", bundle], timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr.splitlines()),
                         (0, "", [f"kelvo-bundle: checking the bundle {bundle}",
                                  warning.format(os.path.join(bundle, "lib", "jaxb-api.jar"))]))
        result = run([os.path.join(bundle, "greeter"), "x"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [x]\n", ""))


if __name__ == "__main__":
    unittest.main()
