"""The bundles of kelvo-bundle in docs/performance.md: the launch targets are those of the
bundle that --cds ships, and its table shows every kind. Run by ctest (BenchReport)."""

import tempfile
import unittest

import report
import report_test
import roundstats


def kind(speedups, mib):
    return {"median_ms": 30, "cpu_ms": 30, "rss_mib": 30, "round_speedups": speedups,
            "speedup": roundstats.summary(speedups), "same_output": True, "bundle_mib": mib}


def with_bundles():
    results = report_test.results_fixture()
    java = {"median_ms": 50, "cpu_ms": 50, "rss_mib": 30}
    results["launch"]["bundles"] = {
        app: {"rounds": 2, "java": java, "archives_mib": {"app-top.jsa": 0.5, "app.jsa": 8.0},
              "kinds": {"bundle": kind([1.0, 1.1], 65),
                        "bundle + dynamic app.jsa": kind([1.1, 1.3], 67),
                        "bundle --cds": kind(shipped, 74)}}
        for app, shipped in (("hello", [1.5, 1.7]), ("maven", [1.4, 1.5]))}
    return results


class BundlesTest(unittest.TestCase):
    def test_targets_follow_the_shipped_bundle(self):
        targets = {t.short: t for t in report.launch_targets(with_bundles()["launch"])}
        # The launcher's own pair (0.7 of java's time, 1.46x) is not what ships.
        self.assertEqual([round(targets[s].summary["median"], 9) for s in ("start Main", "start Maven")],
                         [1.6, 1.45])
        self.assertEqual([targets[s].met for s in ("start Main", "start Maven")], [True, True])

    def test_table_and_text(self):
        with tempfile.TemporaryDirectory() as docs:
            page = report.report(with_bundles(), docs, False)
        section = page.split("### Bundles against `java`\n", 1)[1].split("\n## ", 1)[0]
        self.assertIn("Maven's archives: `app-top.jsa` 0.5 MiB, `app.jsa` 8.0 MiB.", section)
        self.assertIn("| Apache Maven --version | `java -cp` (JDK) | 50.0 | - | - | - | 50.0 | "
                      "30.0 | - | - |", section)
        self.assertIn("|  | `kelvo-bundle --cds` (static `app.jsa` + dynamic `app-top.jsa`) | "
                      "30.0 | 1.450x | 1.425–1.475x | 1.400–1.500x | 30.0 | 30.0 | 74 | yes |", section)
        self.assertEqual(section.count("| yes |"), 6)


if __name__ == "__main__":
    unittest.main()
