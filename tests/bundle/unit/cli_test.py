"""kelvo_bundle.cli: options whose values begin with '-', and the refusals of argparse."""
import contextlib
import io
import unittest

from kelvo_bundle import cli, tools

REQUIRED = ["--name", "app", "--runtime", "jdk", "--output", "out"]


class CommandLineTest(unittest.TestCase):
    def test_values_that_begin_with_a_dash(self):
        options = cli.parse_arguments(REQUIRED + ["--vm-arg", "-Xmx1g", "--vm-arg=-Dx=1",
                                                  "--cds-run", "-v 'two words'", "--verbose"])
        self.assertEqual((options.vm_args, options.cds_run, options.verbosity),
                         (["-Xmx1g", "-Dx=1"], "-v 'two words'", tools.VERBOSE))

    def test_defaults(self):
        options = cli.parse_arguments(REQUIRED)
        self.assertEqual((options.vm_args, options.modules, options.add_modules, options.verbosity),
                         ([], None, [], tools.NORMAL))

    def test_refusals(self):
        cases = [
            ("quiet and verbose", ["--quiet", "--verbose"],
             "argument --verbose/-v: not allowed with argument --quiet/-q"),
            ("vm-arg without value", ["--vm-arg"], "argument --vm-arg: expected one argument"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                stderr = io.StringIO()
                with contextlib.redirect_stderr(stderr), self.assertRaises(SystemExit) as caught:
                    cli.parse_arguments(REQUIRED + extra)
                self.assertEqual((caught.exception.code, stderr.getvalue()),
                                 (2, f"kelvo-bundle: error: {message}\n"))


if __name__ == "__main__":
    unittest.main()
