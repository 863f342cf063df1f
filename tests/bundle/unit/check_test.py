"""kelvo_bundle.check's pure parts: the class entries a (multi-release) jar gives a runtime,
and the JVM options that do nothing. (How the launcher reads config.json and its argument
files is the launcher's, which kelvo-json --launch reports; its tests are the launcher's.)"""
import io
import os
import shutil
import tempfile
import unittest
import zipfile

from kelvo_bundle import check
from kelvo_bundle.host import resolve_host
from kelvo_bundle.tools import Reporter, QUIET


def jar(entries, multi_release=False):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        if multi_release:
            archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMulti-Release: true\r\n")
        for name in entries:
            archive.writestr(name, b"")
    return zipfile.ZipFile(data)


class RuntimeEntriesTest(unittest.TestCase):
    def test_multi_release_jar(self):
        names = ["a/A.class", "META-INF/versions/11/a/A.class", "META-INF/versions/21/a/A.class",
                 "META-INF/versions/21/a/New.class", "module-info.class",
                 "META-INF/versions/9/module-info.class", "a/notes.txt"]
        self.assertEqual(check.runtime_feature_entries(jar(names, True), 17),
                         {"a/A.class": "META-INF/versions/11/a/A.class"})
        self.assertEqual(check.runtime_feature_entries(jar(names, True), 21),
                         {"a/A.class": "META-INF/versions/21/a/A.class",
                          "a/New.class": "META-INF/versions/21/a/New.class"})
        # Without Multi-Release: true the versioned entries are no classes of the jar.
        self.assertEqual(check.runtime_feature_entries(jar(names), 21), {"a/A.class": "a/A.class"})


class VmArgsTest(unittest.TestCase):
    def test_forms_that_do_nothing(self):
        bundle = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, bundle)
        open(os.path.join(bundle, "app.jsa"), "wb").close()
        cases = [
            ("kept", ["-Xmx1g", "--add-opens=java.base/java.lang=ALL-UNNAMED",
                      "-XX:SharedArchiveFile=$APPDIR/app.jsa"], True, []),
            ("relative archive in the bundle's directory", ["-XX:SharedArchiveFile=app.jsa"], False, []),
            ("argument file", ["@opts"], False,
             ["config.json: 'vmArgs' element 0, @opts: an argument file, which only the java "
              "command reads; the JVM ignores it"]),
            ("two words, the second not looked at", ["--add-opens", "@x", "-Xss1m"], False,
             ["config.json: 'vmArgs' element 0, --add-opens: an option of two words, which only "
              "the java command takes; the JVM ignores both: write --add-opens=VALUE in one element"]),
            ("class path", ["-classpath", "lib"], False,
             ["config.json: 'vmArgs' element 0, -classpath: the JVM ignores it and the word after "
              "it: the class path belongs in 'classPath'"]),
            ("relative archive in the caller's directory", ["-XX:SharedArchiveFile=app.jsa:top.jsa"], True,
             ["config.json: 'vmArgs' element 0: the archive app.jsa is relative, so looked for in "
              "the caller's directory: write $APPDIR/app.jsa",
              "config.json: 'vmArgs' element 0: the archive top.jsa is relative, so looked for in "
              "the caller's directory: write $APPDIR/top.jsa"]),
            ("missing archive", ["-XX:SharedArchiveFile=$APPDIR/top.jsa"], True,
             ["config.json: 'vmArgs' element 0: the archive top.jsa does not exist: the JVM starts "
              "without it"]),
            ("missing archive by an absolute path", ["-XX:SharedArchiveFile=/nonexistent/app.jsa"],
             True, ["config.json: 'vmArgs' element 0: the archive /nonexistent/app.jsa does not "
                    "exist: the JVM starts without it"]),
            ("missing module path entry by an absolute path", ["--module-path=/nonexistent/mods"],
             True, ["config.json: 'vmArgs' element 0: the module path entry /nonexistent/mods "
                    "does not exist"]),
        ]
        for name, vm_args, caller, problems in cases:
            with self.subTest(name):
                c = check.Checker(bundle, Reporter(QUIET), resolve_host())
                check.check_vm_args(c, vm_args, "", caller)
                self.assertEqual(c.problems, problems)


if __name__ == "__main__":
    unittest.main()
