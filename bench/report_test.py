"""The figures of docs/performance.md: per-round summaries, the verdicts of the targets
and the agreement of the page's text with its tables. Run by ctest (BenchReport)."""

import re
import tempfile
import unittest

import report
import roundstats


class SummaryTest(unittest.TestCase):
    def test_median_quartiles_and_range(self):
        cases = {
            "odd count": ([5, 1, 4, 2, 3], (3, 2, 4, 1, 5)),
            "even count": ([4, 1, 3, 2], (2.5, 1.75, 3.25, 1, 4)),
            "one value": ([7], (7, 7, 7, 7, 7)),
        }
        for name, (values, (med, q1, q3, lo, hi)) in cases.items():
            with self.subTest(name):
                s = roundstats.summary(values)
                self.assertEqual((s["median"], s["q1"], s["q3"], s["min"], s["max"]),
                                 (med, q1, q3, lo, hi))
                self.assertEqual(s["rounds"], len(values))

    def test_ratios_pair_the_same_rounds(self):
        self.assertEqual(roundstats.per_round([2, 9, 4], [1, 3, 8]), [2, 3, 0.5])
        self.assertEqual(roundstats.inverse([2, 0.5]), [0.5, 2])
        with self.assertRaises(ValueError):
            roundstats.per_round([1, 2], [1])
        with self.assertRaises(ValueError):
            roundstats.summary([])


class TargetTest(unittest.TestCase):
    def verdict(self, median, show, bound, at_least, strict=False):
        return report.Target("s", "label", "short", report.fixed(median), show, bound,
                             at_least, strict).met

    def test_the_verdict_follows_the_figure_as_shown(self):
        cases = {
            "0.5996x shows as 0.600x: at least 0.6": (0.5996, report.times, 0.6, True, False, True),
            "0.5994x shows as 0.599x: below 0.6": (0.5994, report.times, 0.6, True, False, False),
            "1.0004x shows as 1.000x: not ahead": (1.0004, report.times, 1.0, True, True, False),
            "1.0006x shows as 1.001x: ahead": (1.0006, report.times, 1.0, True, True, True),
            "0.9996 ms shows as 1.000 ms: not under 1 ms":
                (999600, report.ms, 1e6, False, True, False),
            "0.9994 ms shows as 0.999 ms: under 1 ms": (999400, report.ms, 1e6, False, True, True),
            "9.004 bytes shows as 9.00: at most 9": (9.004, report.shower(2), 9, False, False, True),
            "9.006 bytes shows as 9.01: above 9": (9.006, report.shower(2), 9, False, False, False),
        }
        for name, (median, show, bound, at_least, strict, met) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.verdict(median, show, bound, at_least, strict), met)

    def test_margin_is_above_one_on_the_side_that_meets(self):
        faster = report.Target("s", "l", "s", roundstats.summary([1.1, 1.2, 1.3]), report.times,
                               1.0, True)
        slower = report.Target("s", "l", "s", roundstats.summary([2e6, 4e6, 8e6]), report.ms,
                               2e6, False)
        self.assertEqual([round(v, 9) for v in faster.margin], [1.2, 1.15, 1.25])
        # Quartiles 3 and 6 ms against 2 ms: the slow quartile is the low end of the bar.
        self.assertEqual([round(v, 9) for v in slower.margin], [0.5, round(1 / 3, 9), round(2 / 3, 9)])


def results_fixture():
    """Results as bench/measure.py writes them, small: two rounds of everything."""
    corpora = ["twitter", "citm_catalog", "canada"]
    parsers = ["kelvo", "rapidjson", "simdjson", "memcpy"]
    over = {"rapidjson": [1.5, 1.7], "simdjson": [0.58, 0.66], "memcpy": [0.05, 0.05]}
    startup = {"rounds": 2, "sizes": [1, 100, 10000, 100000], "page_fault_ns": 1500,
               "floor": {"median_ns": 700000, "min_ns": 0, "max_ns": 0, "minor_faults": 60}}
    for kind, per_entry in (("config", 150), ("argfile", 80)):
        startup[kind] = {}
        for n in startup["sizes"]:
            added = [per_entry * (n - 1), per_entry * (n - 1) * 1.1]
            startup[kind][str(n)] = {
                "median_ns": 800000 + added[0], "minor_faults": 90 + n // 20,
                "added_ns": roundstats.summary(added),
                "ns_per_added_entry": roundstats.summary([per_entry, per_entry * 1.1])}
        startup[kind]["growth"] = {"sizes": [10000, 100000],
                                   "per_entry_ratio": roundstats.summary([1.0, 1.1])}
    pair = {"pairs": 2, "same_output": True, "ratio": 0.7, "round_ratios": [0.6, 0.8],
            "ratio_spread": roundstats.summary([0.6, 0.8]),
            "kelvo": {"median_ms": 40, "cpu_ms": 40, "rss_mib": 30},
            "java": {"median_ms": 50, "cpu_ms": 50, "rss_mib": 30}}
    return {
        "machine": {"date": "today", "cpu": "cpu", "cores": 4, "memory_gib": 8, "kernel": "k",
                    "load_average": 3.0, "cpus_used": "3", "compiler": "c++", "flags": "-O3",
                    "build_type": "Release", "jdk_home": "/jdk", "java_version": "17",
                    "packages": {}},
        "json": {"parsers": parsers, "corpora": corpora, "simdjson_implementation": "x",
                 "rounds": 2, "iterations": 3, "sizes": {c: 10**6 for c in corpora},
                 "mbps": {p: {c: 1000.0 for c in corpora} for p in parsers},
                 "peak_per_byte": {p: {c: 9.0 if p == "kelvo" else 2.0 for c in corpora}
                                   for p in parsers},
                 "kelvo_over": {p: {c: roundstats.summary(v) for c in corpora}
                                for p, v in over.items()}},
        "startup": startup,
        "launch": {"pairs": 2, "jdk": "/jdk", "hello": pair, "maven": dict(pair, ratio=0.75)},
    }


class PageTest(unittest.TestCase):
    def test_the_text_counts_what_the_targets_table_shows(self):
        with tempfile.TemporaryDirectory() as docs:
            page = report.report(results_fixture(), docs, False)
        section = page.split("## Targets\n", 1)[1].split("\n## ", 1)[0]
        rows = [r for r in section.splitlines() if r.startswith("| ") and "verdict" not in r]
        met = sum(r.endswith("| met |") for r in rows)
        m = re.search(r"(\d+) of (\d+) targets met", section)
        self.assertEqual((int(m.group(1)), int(m.group(2))), (met, len(rows)))
        # simdjson 0.620x against 0.6, 0.75 and 1.25; RapidJSON 1.600x; the heap 9.00;
        # entries at 150 ns (config.json, too slow) and 80 ns (argument file), both linear;
        # the launches 1.458x as fast as java against 1.6 and 1.4.
        self.assertEqual((met, len(rows)), (1 + 3 + 3 + 2 + 2 + 1, 17))
        self.assertIn("| parse at least 0.6x as fast as simdjson on twitter.json | 0.620x | "
                      "0.600–0.640x | 0.580–0.660x | 2 | met |", rows)
        self.assertIn("| the bundle starts the sample application at least 1.6x as fast as "
                      "`java -cp` | 1.458x | 1.354–1.562x | 1.250–1.667x | 2 | **missed** |", rows)
        # Each section names its missed targets with the figures of the table.
        self.assertIn("missed: parse at least 0.75x as fast as simdjson on citm_catalog.json "
                      "(0.620x, interquartile range 0.600–0.640x)", page)
        self.assertIn("missed: 10,000 entries in config.json add under 1 ms (1.575 ms, "
                      "interquartile range 1.537–1.612 ms)", page)


if __name__ == "__main__":
    unittest.main()
