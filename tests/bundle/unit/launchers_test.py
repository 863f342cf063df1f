"""kelvo_bundle.launchers: the files of --add-launcher read, and the entries they give."""
import unittest

from kelvo_bundle import launchers
from kelvo_bundle.launchers import Launcher


class LauncherFileTest(unittest.TestCase):
    def test_properties(self):
        text = ("# comment\n! comment too\n\nmain-class = demo.Main\n"
                "java-options=-Xss4m \\\n    -Dname='two words'\narguments: --x\n"
                "working-directory bundle\nmain-jar=\n")
        self.assertEqual(launchers.read_properties(text), [
            ("main-class", "demo.Main"), ("java-options", "-Xss4m -Dname='two words'"),
            ("arguments", "--x"), ("working-directory", "bundle"), ("main-jar", "")])
        self.assertEqual(launchers.from_properties("sh", "sh.properties", text, []), Launcher(
            name="sh", main_class="demo.Main", vm_args=("-Xss4m", "-Dname=two words"),
            arguments=("--x",), working_directory="bundle"))
        # What a file leaves out comes from the top level.
        self.assertEqual(launchers.from_properties("sh", "f", "arguments=\n", []),
                         Launcher("sh", None, None, (), None))

    def test_json(self):
        self.assertEqual(launchers.from_json("sh", "f", '{"vmArgs": ["-Xss4m"], "arguments": []}'),
                         Launcher("sh", None, ("-Xss4m",), (), None))

    def test_desktop_entry_asked_in_either_form(self):
        # It asks the packages for an entry; config.json gets nothing of it.
        for name, launcher in [
                ("properties", launchers.from_properties("sh", "f", "linux-shortcut=true\n", [])),
                ("JSON", launchers.from_json("sh", "f", '{"linuxShortcut": true}'))]:
            with self.subTest(name):
                self.assertEqual(launcher, Launcher("sh", None, None, None, None, desktop=True))
                self.assertEqual(launcher.entry(), {})
        self.assertFalse(launchers.from_properties("sh", "f", "linux-shortcut=false\n", []).desktop)

    def test_entry(self):
        launcher = Launcher("sh", "demo.Main", ("-Xss4m",), ("a",), "caller")
        self.assertEqual(launcher.entry(("-XX:SharedArchiveFile=$APPDIR/app.jsa",)), {
            "mainClass": "demo.Main", "vmArgs": ["-Xss4m", "-XX:SharedArchiveFile=$APPDIR/app.jsa"],
            "arguments": ["a"], "workingDirectory": "caller"})
        # A launcher without options of its own takes the top level's, archives included.
        self.assertEqual(Launcher("sh", None, None, None, None).entry(("-Xshare:auto",)), {})


if __name__ == "__main__":
    unittest.main()
