"""kelvo_bundle.modular's pure parts: MOD[/CLASS], and what java --describe-module and
jar --describe-module print."""
import unittest

from kelvo_bundle import modular
from kelvo_bundle.tools import BundleError


class ModularTextTest(unittest.TestCase):
    def test_module_and_class(self):
        self.assertEqual(modular.split_module("demo.hello"), ("demo.hello", None))
        self.assertEqual(modular.split_module("demo.hello/demo.hello.Hello"),
                         ("demo.hello", "demo.hello.Hello"))
        self.assertEqual(modular.split_module("demo.hello/"), ("demo.hello", None))
        cases = [
            ("empty module", "/demo.Main", "bad module name '' in --module"),
            ("module with a hyphen", "demo-hello", "bad module name 'demo-hello' in --module"),
            ("class with a slash", "demo.hello/demo/Hello", "bad main class 'demo/Hello' in --module"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(BundleError) as caught:
                    modular.split_module(text)
                self.assertEqual(str(caught.exception), message)

    def test_describe_module_output(self):
        cases = [
            # name, module asked for, output, its jar
            ("modular jar", "demo.hello",
             "demo.hello file:///tmp/mods/demo.hello.jar\nrequires java.base mandated\n",
             "/tmp/mods/demo.hello.jar"),
            ("automatic, quoted path", "demo.text",
             "demo.text file:///tmp/my%20mods/demo.text.jar automatic\n", "/tmp/my mods/demo.text.jar"),
            ("another module", "demo.hello", "demo.text file:///tmp/mods/demo.text.jar\n", None),
            ("in the runtime", "java.base", "java.base jrt:/java.base\n", None),
            ("nothing", "demo.hello", "", None),
        ]
        for name, module, output, expected in cases:
            with self.subTest(name):
                self.assertEqual(modular.describe_location(output, module), expected)

    def test_descriptor_main_class(self):
        output = ("demo.hello jar:file:///tmp/mods/demo.hello.jar!/module-info.class\n"
                  "requires demo.text\nrequires java.base mandated\ncontains demo.hello\n"
                  "main-class demo.hello.Hello\n\n")
        self.assertEqual(modular.descriptor_main_class(output), "demo.hello.Hello")
        self.assertIsNone(modular.descriptor_main_class("demo.text automatic\ncontains demo.text\n"))

    def test_vm_args(self):
        module = modular.Module(name="demo.hello", main_class="demo.hello.Hello", dirs=("mods",),
                                jars=("mods/demo.hello.jar",), explicit=True)
        self.assertEqual(modular.vm_args(module, True), ("-Djdk.module.main=demo.hello",))
        self.assertEqual(modular.vm_args(module, False),
                         ("--module-path=$APPDIR/lib", "-Djdk.module.main=demo.hello"))
        self.assertEqual(modular.vm_args(None, False), ())


if __name__ == "__main__":
    unittest.main()
