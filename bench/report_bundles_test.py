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
        self.assertIn("|  | `kelvo-bundle --cds` (dynamic `app.jsa`, class path through the bundle's "
                      "descriptor) | "
                      "30.0 | 1.450x | 1.425–1.475x | 1.400–1.500x | 30.0 | 30.0 | 74 | yes |", section)
        self.assertEqual(section.count("| yes |"), 6)


def with_programs():
    results = with_bundles()
    java = {"median_ms": 600, "cpu_ms": 900, "rss_mib": 90, "same_output": True}
    results["apps"] = {"rounds": 2, "programs": {
        name: {"kinds": {"java -cp": java, "bundle": kind([1.1, 1.2], 50),
                         "bundle --cds": kind(default, 70),
                         "bundle --cds, bundle mode": kind([2.0, 2.2], 80),
                         "jpackage": kind([0.6, 0.7], 120)},
               "archives_bytes": {"bundle --cds": {"app.jsa": 12345678},
                                  "bundle --cds, bundle mode": {"app-top.jsa": 1, "app.jsa": 2}}}
        for name, default in (("rhino", [2.1, 2.3]), ("h2", [1.5, 1.7]))}}
    return results


class ProgramsTest(unittest.TestCase):
    def test_targets_against_java_and_jpackage(self):
        targets = {t.short: t for t in report.apps_targets(with_programs()["apps"])}
        # Against jpackage: the per-round ratio of the two speed-ups, 2.1/0.6 and 2.3/0.7.
        self.assertEqual({s: (round(t.summary["median"], 3), t.met) for s, t in targets.items()},
                         {"rhino vs java -cp": (2.2, True), "rhino vs jpackage": (3.393, True),
                          "h2 vs java -cp": (1.6, False), "h2 vs jpackage": (2.464, False)})

    def test_table_and_archives(self):
        with tempfile.TemporaryDirectory() as docs:
            page = report.report(with_programs(), docs, False)
        section = page.split("## Debian's programs\n", 1)[1].split("\n## ", 1)[0]
        self.assertIn("| h2 (`Shell -sql \"select 1\"`) | `java -cp` on Debian's jars (JDK) | 600.0 "
                      "| - | - | - | 900.0 | 90.0 | - | yes |", section)
        self.assertIn("|  | jpackage application image | 30.0 | 0.650x | 0.625–0.675x | "
                      "0.600–0.700x | 30.0 | 30.0 | 120 | yes |", section)
        self.assertIn("| rhino (a small `.js` file) | `kelvo-bundle --cds` (the default: the "
                      "caller's directory) | `app.jsa` 12,345,678 bytes |", section)
        self.assertIn("missed: the default `--cds` bundle starts h2 at least 2x as fast as "
                      "`java -cp` (1.600x, interquartile range 1.550–1.650x)", section)


if __name__ == "__main__":
    unittest.main()
