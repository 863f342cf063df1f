"""kelvo_bundle.tools: the refusal of a failed program, and the progress lines."""
import contextlib
import io
import os
import subprocess
import unittest

from kelvo_bundle import tools


def finished(status, stdout="", stderr=""):
    return subprocess.CompletedProcess([], status, stdout, stderr)


class FailureTest(unittest.TestCase):
    def test_summary(self):
        cases = [
            ("last line", finished(1, stderr="one\ntwo\n"), "two"),
            ("an exception before its stack",
             finished(1, stderr='Exception in thread "main" java.lang.Error: x\n\tat a.B.main(B.java:3)\n'),
             'Exception in thread "main" java.lang.Error: x'),
            ("a Java tool's error", finished(1, stderr="Error: Module foo not found\nmore\n"),
             "Error: Module foo not found"),
            ("standard output when nothing on standard error", finished(2, stdout="said\n"), "said"),
            ("no output", finished(3), "no output"),
        ]
        for name, result, expected in cases:
            with self.subTest(name):
                self.assertEqual(tools.summary(result), expected)

    def test_failure_shows_the_whole_output(self):
        error = tools.failure("jlink", finished(1, stdout="out", stderr="Error: bad\nstack\n"))
        self.assertEqual((str(error), error.output),
                         ("jlink failed with status 1: Error: bad", "out\nError: bad\nstack\n"))



class ReporterTest(unittest.TestCase):
    def lines(self, level):
        report = tools.Reporter(level)
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            report.step("linking the runtime")
            report.warn("jdeps: split package")
            report.command(["jlink", "--output", "a b"], env=dict(os.environ, KELVO_REPORTER_TEST="x y"),
                           cwd="/tmp/x y")
        return stderr.getvalue().splitlines()

    def test_levels(self):
        step = "kelvo-bundle: linking the runtime"
        warning = "kelvo-bundle: warning: jdeps: split package"
        # Only what differs from this process's environment is shown.
        command = "kelvo-bundle: running (in '/tmp/x y') KELVO_REPORTER_TEST='x y' jlink --output 'a b'"
        cases = [
            ("quiet", tools.QUIET, []),
            ("normal", tools.NORMAL, [step, warning]),
            ("verbose", tools.VERBOSE, [step, warning, command]),
        ]
        for name, level, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.lines(level), expected)


if __name__ == "__main__":
    unittest.main()
