"""kelvo_bundle.plan's checks that need no tools: names, module lists and output
directories."""
import os
import shutil
import tempfile
import unittest

from kelvo_bundle import plan
from kelvo_bundle.tools import BundleError


class PlanCheckTest(unittest.TestCase):
    def test_names(self):
        # The names refused are rows of refusals_test.py.
        self.assertEqual(plan.check_name("my-app.v2"), "my-app.v2")

    def test_module_lists(self):
        self.assertEqual(plan.module_list("java.sql, jdk.unsupported,,", "--modules"),
                         ["java.sql", "jdk.unsupported"])
        for text in ("java sql", "java..sql", "9lives", "java.sql/x"):
            with self.subTest(text):
                with self.assertRaises(BundleError) as caught:
                    plan.module_list(f"java.base,{text}", "--add-modules")
                self.assertEqual(str(caught.exception), f"bad module name '{text}' in --add-modules")

    def test_missing_directories(self):
        top = tempfile.mkdtemp(prefix="kelvo-plan-test-")
        self.addCleanup(shutil.rmtree, top)
        a_file = os.path.join(top, "file")
        with open(a_file, "w") as f:
            f.write("x\n")
        cases = [
            ("exists", top, None),
            ("can be made", os.path.join(top, "a", "b"), None),
            ("a file on the way", os.path.join(a_file, "a", "b"), f"{a_file} is not a directory"),
            ("is a file", a_file, f"{a_file} is not a directory"),
        ]
        for name, path, expected in cases:
            with self.subTest(name):
                self.assertEqual(plan.missing_directory_problem(path), expected)


if __name__ == "__main__":
    unittest.main()
