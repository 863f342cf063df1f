#!/usr/bin/env python3
"""Writes docs/performance.md and its plot from the results of bench/measure.py.

    report.py --build DIR [--docs DIR]

Reads DIR/bench-results.json. Every figure in the text is one that a table shows,
formatted the same way, and every verdict is taken from the figure as shown: a ratio
is the median of the per-round ratios of kinds measured in the same rounds, and its
spread is the interquartile range and the range of those ratios.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import roundstats

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARSER_NAMES = {
    "kelvo": "Kelvo (sajson)",
    "rapidjson": "RapidJSON Parse",
    "rapidjson-insitu": "RapidJSON ParseInsitu",
    "simdjson": "simdjson DOM",
    "nlohmann": "nlohmann/json",
    "memcpy": "memcpy",
}


def log(message):
    print(message, file=sys.stderr, flush=True)


def fmt(v, digits=0):
    return f"{v:,.{digits}f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(lines)


def verdict(ok):
    return "met" if ok else "**missed**"


def ratio(value):
    """A ratio as the tables and the text show it."""
    return f"{value:.3f}"


def ratio_cell(figures):
    """A ratio of times with its interquartile range over the rounds, where measured."""
    if "ratio_spread" not in figures:
        return ratio(figures["ratio"])
    r = figures["ratio_spread"]
    return f"{ratio(figures['ratio'])} ({ratio(r['q1'])}–{ratio(r['q3'])})"


def change(value):
    """How much faster or slower a ratio of times is, from the ratio as shown."""
    shown = float(ratio(value))
    percent = round(abs(1 - shown) * 100)
    return f"{percent}% {'faster' if shown < 1 else 'slower'}"


def cells(summary, show):
    """A summary as three table cells: the median, the interquartile range, the range
    (the last two "-" for a figure measured once)."""
    if summary["rounds"] == 1:
        return [show(summary["median"]), "-", "-"]
    return [show(summary["median"]), show(summary["q1"], summary["q3"]),
            show(summary["min"], summary["max"])]


def with_spread(summary, show):
    """A summary in running text: the median, then its interquartile range."""
    if summary["rounds"] == 1:
        return show(summary["median"])
    return f"{show(summary['median'])}, interquartile range {show(summary['q1'], summary['q3'])}"


def shower(digits, unit="", scale=1.0):
    """Formats a value, or a range of two, with digits decimals and a unit after it."""
    def show(value, high=None):
        text = f"{value / scale:.{digits}f}"
        if high is not None:
            text += f"–{high / scale:.{digits}f}"
        return text + unit
    show.digits, show.scale = digits, scale
    return show


times = shower(3, "x")
ms = shower(3, " ms", 1e6)


def fixed(value):
    """A figure measured once, as a summary without spread."""
    return {"median": value, "q1": value, "q3": value, "min": value, "max": value, "rounds": 1}


class Target:
    """One performance target: its figure, how it is shown, and what it asks of it.

    at_least says which side of the bound meets it; the verdict compares the median as
    shown (rounded to the digits of the table) with the bound, so that the tables and
    the text never disagree."""

    def __init__(self, section, label, short, summary, show, bound, at_least, strict=False):
        self.section, self.label, self.short = section, label, short
        self.summary, self.show = summary, show
        self.bound, self.at_least, self.strict = bound, at_least, strict

    @property
    def met(self):
        v = round(self.summary["median"] / self.show.scale, self.show.digits)
        bound = self.bound / self.show.scale
        if self.at_least:
            return v > bound if self.strict else v >= bound
        return v < bound if self.strict else v <= bound

    @property
    def margin(self):
        """The median and the quartiles as factors of the bound, above 1 on the side
        that meets it (for the plot)."""
        s = self.summary
        if self.at_least:
            return [s["median"] / self.bound, s["q1"] / self.bound, s["q3"] / self.bound]
        return [self.bound / s["median"], self.bound / s["q3"], self.bound / s["q1"]]

    def row(self):
        rounds = self.summary["rounds"]
        return [self.label] + cells(self.summary, self.show) + [
            "1 run" if rounds == 1 else str(rounds), verdict(self.met)]


TARGET_HEADER = ["Target", "median", "interquartile range", "range", "rounds", "verdict"]


def target_table(targets):
    return table(TARGET_HEADER, [t.row() for t in targets])


def json_targets(j):
    """The parser's targets: its speed against simdjson and RapidJSON, from the per-round
    throughput ratios, and its peak heap per input byte."""
    targets = []
    over = j.get("kelvo_over", {})
    simdjson_bounds = {"twitter": 0.6, "citm_catalog": 0.75, "canada": 1.25}
    if "simdjson" in over:
        for c, bound in simdjson_bounds.items():
            if c in over["simdjson"]:
                targets.append(Target("json", f"parse at least {bound:g}x as fast as simdjson "
                                      f"on {c}.json", f"simdjson {c[:4]}", over["simdjson"][c],
                                      times, bound, True))
    for p in j["parsers"]:
        if p.startswith("rapidjson") and p in over:
            for c in j["corpora"]:
                targets.append(Target("json", f"parse faster than {PARSER_NAMES.get(p, p)} on "
                                      f"{c}.json", f"{p.replace('rapidjson', 'RJ')} {c[:4]}",
                                      over[p][c], times, 1.0, True, strict=True))
    if "kelvo" in j["peak_per_byte"]:
        for c in j["corpora"]:
            targets.append(Target("json", f"peak heap at most 9 bytes per input byte on {c}.json",
                                  f"heap {c[:4]}", fixed(j["peak_per_byte"]["kelvo"][c]), shower(2), 9.0, False))
    return targets


# Growth counts as linear while an entry at the largest size costs at most this many
# times what it costs at the size before (a quadratic step would make it ten).
LINEAR_TOLERANCE = 1.25


def startup_targets(s):
    targets = []
    names = {"config": "config.json", "argfile": "an argument file"}
    for kind in ("config", "argfile"):
        for n, bound_ms in (("10000", 1), ("100000", 10)):
            figures = s[kind].get(n, {})
            if "added_ns" in figures:
                targets.append(Target("startup", f"{int(n):,} entries in {names[kind]} add under "
                                      f"{bound_ms} ms", f"{int(n) // 1000}k {kind}",
                                      figures["added_ns"], ms, bound_ms * 1e6,
                                      False, strict=True))
        growth = s[kind].get("growth")
        if growth:
            small, big = growth["sizes"]
            targets.append(Target("startup", f"linear in {names[kind]}: an entry costs at most "
                                  f"{LINEAR_TOLERANCE:g}x as much at {big:,} entries as at "
                                  f"{small:,}", f"linear {kind}", growth["per_entry_ratio"], times,
                                  LINEAR_TOLERANCE, False))
    return targets


LAUNCH_TARGETS = (("hello", "the sample application", "start Main", 1.6),
                  ("maven", "Maven --version", "start Maven", 1.4))


def launch_targets(l):
    """The bundle's start against `java -cp`: java's wall time over kelvo's, per round;
    the bundle that `kelvo-bundle --cds` ships where it was measured."""
    targets = []
    for key, label, short, bound in LAUNCH_TARGETS:
        shipped = l.get("bundles", {}).get(key, {}).get("kinds", {}).get(SHIPPED_BUNDLE)
        if shipped:
            targets.append(Target("launch", f"the bundle starts {label} at least {bound:g}x as "
                                  "fast as `java -cp`", short, shipped["speedup"], times, bound,
                                  True))
            continue
        if key not in l:
            continue
        r = l[key]
        speed = roundstats.summary(roundstats.inverse(r["round_ratios"])) \
            if "round_ratios" in r else fixed(1 / r["ratio"])
        targets.append(Target("launch", f"the bundle starts {label} at least {bound:g}x as fast "
                              "as `java -cp`", short, speed, times, bound, True))
    return targets


def section_verdicts(targets, section, what):
    """One sentence on a section's targets, naming each missed one with its figure."""
    ts = [t for t in targets if t.section == section]
    if not ts:
        return ""
    missed = [t for t in ts if not t.met]
    text = f"{what} targets met (see Targets above): {len(ts) - len(missed)} of {len(ts)}"
    if missed:
        text += "; missed: " + "; ".join(
            f"{t.label} ({with_spread(t.summary, t.show)})" for t in missed)
    return text + ".\n"


def all_targets(results):
    targets = []
    if "json" in results:
        targets += json_targets(results["json"])
    if "startup" in results:
        targets += startup_targets(results["startup"])
    if "launch" in results:
        targets += launch_targets(results["launch"])
    if "apps" in results:
        targets += apps_targets(results["apps"])
    return targets


# Debian's programs, each started five ways (bench/measure.py, apps_bench).
APP_KINDS = {
    "java -cp": "`java -cp` on Debian's jars (JDK)",
    "bundle": "`kelvo-bundle` (its own runtime archive)",
    "bundle --cds": "`kelvo-bundle --cds` (the default: the caller's directory)",
    "bundle --cds, times lost": "the same copied with `cp -r` (`app.jsa` refused)",
    "bundle --cds, bundle mode": "`kelvo-bundle --cds --working-directory bundle`",
    "jpackage": "jpackage application image",
}
APP_LABELS = {"rhino": "rhino (a small `.js` file)", "groovy": "groovy (a small script)",
              "fop": "fop (one page to PDF)", "h2": "h2 (`Shell -sql \"select 1\"`)"}
APP_TARGETS = (("java -cp", 2.0), ("jpackage", 3.0))
DEFAULT_BUNDLE = "bundle --cds"


def over_jpackage(kinds):
    """The default bundle's speed-up over the jpackage image, round by round."""
    return roundstats.per_round(kinds[DEFAULT_BUNDLE]["round_speedups"],
                                kinds["jpackage"]["round_speedups"])


def apps_targets(a):
    """The default --cds bundle against java -cp and, where measured, a jpackage image."""
    targets = []
    for name, program in a["programs"].items():
        kinds = program["kinds"]
        for peer, bound in APP_TARGETS:
            if peer == "java -cp":
                summary = kinds[DEFAULT_BUNDLE]["speedup"]
            elif peer in kinds:
                summary = roundstats.summary(over_jpackage(kinds))
            else:
                continue
            targets.append(Target("apps", f"the default `--cds` bundle starts {name} at least "
                                  f"{bound:g}x as fast as {'`java -cp`' if peer == 'java -cp' else 'a jpackage image'}",
                                  f"{name} vs {peer}", summary, times, bound, True))
    return targets


def apps_table(a):
    rows = []
    for name, program in a["programs"].items():
        first = True
        for kind, v in program["kinds"].items():
            speed = ["-", "-", "-"] if kind == "java -cp" else cells(v["speedup"], times)
            rows.append([APP_LABELS.get(name, name) if first else "", APP_KINDS.get(kind, kind),
                         f"{v['median_ms']:.1f}"] + speed
                        + [f"{v['cpu_ms']:.1f}", f"{v['rss_mib']:.1f}",
                           f"{v['bundle_mib']:.0f}" if "bundle_mib" in v else "-",
                           "yes" if v["same_output"] else "**no**"])
            first = False
    return table(["Program", "started by", "ms", "java -cp / it", "interquartile range", "range",
                  "CPU ms", "peak RSS MiB", "size MiB", "same output"], rows)


def archives_table(a):
    rows = []
    for name, program in a["programs"].items():
        for kind, files in program["archives_bytes"].items():
            rows.append([APP_LABELS.get(name, name), APP_KINDS.get(kind, kind),
                         ", ".join(f"`{f}` {fmt(n)} bytes" for f, n in files.items())])
    return table(["Program", "bundle", "application archives"], rows)


def write_apps_plot(a, docs, work):
    """The programs' speed-ups over java -cp, one cluster of bars per program."""
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        return False
    kinds = [k for k in APP_KINDS if k != "java -cp"]
    data = os.path.join(work, "apps.dat")
    with open(data, "w") as f:
        f.write("program " + " ".join(f'"{k}"' for k in kinds) + "\n")
        for name, program in a["programs"].items():
            f.write(name + " " + " ".join(
                f"{program['kinds'][k]['speedup']['median']:.4f}" if k in program["kinds"] else "NaN"
                for k in kinds) + "\n")
    png = os.path.join(docs, "performance-apps.png")
    script = f"""
set terminal pngcairo size 1000,480 font "DejaVu Sans,10"
set output "{png}"
set termoption noenhanced
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set key below font ",9"
set grid ytics
set title "Debian's programs: java -cp's wall time over each one's (median of rounds; higher is faster)"
set ylabel "speed-up over java -cp"
set yrange [0:*]
plot for [i=2:{len(kinds) + 1}] "{data}" using i:xtic(1) title columnheader(i), \
     1 with lines dt 2 lc rgb "gray40" notitle, 2 with lines dt 3 lc rgb "#cc4444" notitle
"""
    p = subprocess.run([gnuplot], input=script, text=True, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        log(f"run-bench: gnuplot failed:\n{p.stdout}")
        return False
    return True


def apps_section(results, targets, plotted):
    a = results["apps"]
    out = ["## Debian's programs\n"]
    out.append(
        "Debian's rhino, groovy, fop and h2 (their jars as their `/usr/bin` scripts put them on "
        "the class path), each doing one small task, started six ways: the JDK's `java -cp` "
        "on Debian's jars; `kelvo-bundle` bundles of the same jars, with the runtime that jlink "
        "made for them, without `--cds` and with it (trained on the task measured), in the "
        "caller's directory (the default, whose class path the launcher gives through the "
        "bundle's directory at a descriptor; also a copy of it that lost its files' times, "
        "whose `app.jsa` the JVM refuses) and in the bundle's own; and a jpackage "
        "application image of the same jars (its default runtime, no class-data archive). "
        f"{a['rounds']} rounds; every round runs each kind once, in an order that rotates "
        "from round to round, all from one directory of their own. \"java -cp / it\" is the "
        "median of the per-round ratios of `java -cp`'s wall time to the kind's (higher is "
        "faster). Peak RSS is the child's ru_maxrss.\n")
    if plotted:
        out.append("![Debian's programs against java -cp](performance-apps.png)\n")
    out.append(apps_table(a) + "\n")
    out.append("The archives that `--cds` made (the runtime's own `classes.jsa` lies in `jre/` "
               "in every bundle):\n")
    out.append(archives_table(a) + "\n")
    out.append(section_verdicts(targets, "apps", "Debian's programs'"))
    return "\n".join(out)


def json_tables(j):
    corpora = j["corpora"]
    mbps = j["mbps"]
    rows = [[PARSER_NAMES.get(p, p)] + [fmt(mbps[p][c]) for c in corpora] for p in j["parsers"]]
    throughput = table(["Parser"] + [f"{c}.json ({j['sizes'][c] / 1e6:.2f} MB)" for c in corpora],
                       rows)
    rows = [[PARSER_NAMES.get(p, p)] + [f"{j['peak_per_byte'][p][c]:.2f}" for c in corpora]
            for p in j["parsers"]]
    memory = table(["Parser"] + [f"{c}.json" for c in corpora], rows)
    over = j.get("kelvo_over", {})
    rows = []
    for p in j["parsers"]:
        # memcpy is a floor for the time of touching the input, not a peer.
        if p in over and p != "memcpy":
            row = [PARSER_NAMES.get(p, p)]
            for c in corpora:
                row.append(f"{times(over[p][c]['median'])} "
                           f"({times(over[p][c]['q1'], over[p][c]['q3'])})")
            rows.append(row)
    ratios = table(["Kelvo's throughput over"] + [f"{c}.json" for c in corpora], rows) \
        if rows else ""
    return throughput, memory, ratios


def startup_table(s):
    rows = []
    base = {kind: s[kind]["1"]["median_ns"] for kind in ("config", "argfile")}
    for n in s["sizes"]:
        row = [fmt(n)]
        for kind in ("config", "argfile"):
            f = s[kind][str(n)]
            if "added_ns" in f:
                # The median and the interquartile range of the per-round differences.
                a = f["added_ns"]
                added = f"{a['median'] / 1000:.0f} ({a['q1'] / 1000:.0f}–{a['q3'] / 1000:.0f})"
                per_entry = f["ns_per_added_entry"]["median"]
            else:
                added = "0" if n == 1 else f"{(f['median_ns'] - base[kind]) / 1000:.0f}"
                per_entry = (f["median_ns"] - base[kind]) / (n - 1) if n > 1 else 0
            # Below some thousand entries the added time is within the noise.
            per = f"{per_entry:.0f}" if n >= 10000 else "-"
            rss = f"{f['rss_kib'] / 1024:.1f}" if "rss_kib" in f else "-"
            row += [f"{f['median_ns'] / 1000:.0f}", added, per, fmt(f["minor_faults"]), rss]
        rows.append(row)
    if "floor" in s:
        f = s["floor"]
        rows.append(["process floor (no launcher)", f"{f['median_ns'] / 1000:.0f}", "", "",
                     fmt(f["minor_faults"]), "", "", "", "", "", ""])
    return table(["Class path entries",
                  "config.json: µs", "added µs (IQR)", "ns per added entry", "page faults",
                  "RSS MiB", "argument file: µs", "added µs (IQR)", "ns per added entry",
                  "page faults", "RSS MiB"],
                 rows)


def launch_table(l):
    rows = []
    for key, label in (("hello", "sample application (Main)"), ("maven", "Apache Maven --version")):
        if key not in l:
            continue
        r = l[key]
        rows.append([label, f"{r['kelvo']['median_ms']:.1f}", f"{r['java']['median_ms']:.1f}",
                     ratio_cell(r), f"{r['kelvo']['cpu_ms']:.1f}", f"{r['java']['cpu_ms']:.1f}",
                     f"{r['kelvo']['rss_mib']:.1f}", f"{r['java']['rss_mib']:.1f}",
                     "yes" if r["same_output"] else "**no**"])
    return table(["Application", "kelvo ms", "java ms", "kelvo / java (IQR)", "kelvo CPU ms",
                  "java CPU ms", "kelvo peak RSS MiB", "java peak RSS MiB", "same output"], rows)


# The bundles of kelvo-bundle against java -cp; the last one is what --cds ships.
BUNDLE_KINDS = {
    "bundle": "`kelvo-bundle` (jlinked runtime, its own archive)",
    "bundle + dynamic app.jsa": "+ dynamic `app.jsa` (what `--cds` made before)",
    "bundle --cds": "`kelvo-bundle --cds` (dynamic `app.jsa`, class path through the bundle's descriptor)",
}
SHIPPED_BUNDLE = "bundle --cds"
BUNDLE_APPS = {"hello": "sample application (Main)", "maven": "Apache Maven --version"}


def bundles_table(l):
    rows = []
    for app, label in BUNDLE_APPS.items():
        b = l["bundles"][app]
        rows.append([label, "`java -cp` (JDK)", f"{b['java']['median_ms']:.1f}", "-", "-", "-",
                     f"{b['java']['cpu_ms']:.1f}", f"{b['java']['rss_mib']:.1f}", "-", "-"])
        for kind, v in b["kinds"].items():
            rows.append(["", BUNDLE_KINDS.get(kind, kind), f"{v['median_ms']:.1f}"]
                        + cells(v["speedup"], times)
                        + [f"{v['cpu_ms']:.1f}", f"{v['rss_mib']:.1f}", f"{v['bundle_mib']:.0f}",
                           "yes" if v["same_output"] else "**no**"])
    return table(["Application", "started by", "ms", "java / it", "interquartile range",
                  "range", "CPU ms", "peak RSS MiB", "bundle MiB", "same output"], rows)


def write_plot(results, docs, work):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        log("run-bench: gnuplot not found, no plot")
        return False
    j, s, l = results["json"], results["startup"], results["launch"]
    corpora = j["corpora"]
    parsers = [p for p in j["parsers"] if p != "memcpy"]
    with open(os.path.join(work, "json.dat"), "w") as f:
        f.write("corpus " + " ".join(f'"{PARSER_NAMES.get(p, p)}"' for p in parsers) + "\n")
        for c in corpora:
            f.write(c + " " + " ".join(f"{j['mbps'][p][c]:.1f}" for p in parsers) + "\n")
    with open(os.path.join(work, "startup.dat"), "w") as f:
        for n in s["sizes"]:
            f.write(f"{n} {s['config'][str(n)]['median_ns'] / 1e3:.2f} "
                    f"{s['argfile'][str(n)]['median_ns'] / 1e3:.2f}\n")
    with open(os.path.join(work, "launch.dat"), "w") as f:
        for key, label in (("hello", "Main: kelvo / java"), ("maven", "Maven: kelvo / java")):
            if key in l:
                f.write(f'"{label}" {l[key]["ratio"]:.4f}\n')
        for key, label in (("hello", "Main: --cds bundle / java"),
                           ("maven", "Maven: --cds bundle / java")):
            kind = l.get("bundles", {}).get(key, {}).get("kinds", {}).get(SHIPPED_BUNDLE)
            if kind:
                f.write(f'"{label}" {1 / kind["speedup"]["median"]:.4f}\n')
    with open(os.path.join(work, "targets.dat"), "w") as f:
        for t in all_targets(results):
            mid, lo, hi = t.margin
            f.write(f'"{t.short}" {mid:.4f} {lo:.4f} {hi:.4f} '
                    f'{0x44aa77 if t.met else 0xcc4444}\n')
    floor_us = s["floor"]["median_ns"] / 1e3 if "floor" in s else "NaN"
    one_us = {k: s[k]["1"]["median_ns"] / 1e3 for k in ("config", "argfile")}
    with open(os.path.join(work, "startup-targets.dat"), "w") as f:
        # What the start-up targets allow: the 1-entry time plus 1 ms and 10 ms.
        f.write(f"10000 {one_us['config'] + 1000:.2f}\n100000 {one_us['config'] + 10000:.2f}\n")
    png = os.path.join(docs, "performance.png")
    script = f"""
set terminal pngcairo size 1400,960 font "DejaVu Sans,10"
set output "{png}"
set termoption noenhanced
set multiplot layout 2,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set key below font ",9"
set grid ytics
set title "JSON parse throughput (MB/s, higher is better)"
set ylabel "MB/s"
set yrange [0:*]
set xtics nomirror
plot for [i=2:{len(parsers) + 1}] "{work}/json.dat" using i:xtic(1) title columnheader(i)
unset style
set title "Targets: median / bound (1 = the bound, above 1 met; bars: interquartile range)"
set ylabel "factor of the bound"
set yrange [0:*]
unset key
set style fill solid 0.85 border -1
set boxwidth 0.7
set xtics rotate by -45 font ",8"
plot "{work}/targets.dat" using 0:2:(0.7):5:xtic(1) with boxes lc rgb variable, \
     "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1, \
     1 with lines dt 2 lc rgb "gray40"
set xtics norotate font ",10"
set title "Time to JNI_CreateJavaVM by class path size"
set ylabel "µs (median)"
set xlabel "class path entries"
set logscale xy
set yrange [*:*]
set key inside top left vertical Left reverse
set style data linespoints
plot "{work}/startup.dat" using 1:2 title "entries in config.json" lw 2 pt 7, \\
     "" using 1:3 title "entries in an argument file" lw 2 pt 5, \\
     {floor_us} title "process floor (no launcher)" dt 2 lc rgb "gray40", \
     "{work}/startup-targets.dat" using 1:2 title "target: 1-entry time + 1 ms / 10 ms" \
        with points pt 2 ps 2 lw 2 lc rgb "#cc4444"
unset logscale
unset xlabel
set title "Launch wall time, ratio (median of rounds; lower is better)"
set ylabel "ratio"
set yrange [0:1.2]
unset key
set style data histograms
set style histogram rowstacked
set style fill solid 0.85 border -1
set boxwidth 0.6
set xtics rotate by -20 font ",9"
plot "{work}/launch.dat" using 2:xtic(1) lc rgb "#4477aa", 1 with lines dt 2 lc rgb "gray40"
unset multiplot
"""
    p = subprocess.run([gnuplot], input=script, text=True, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        log(f"run-bench: gnuplot failed:\n{p.stdout}")
        return False
    return True


def report(results, docs, plotted, apps_plotted=False):
    m, j, s, l = results["machine"], results["json"], results["startup"], results["launch"]
    throughput, memory, ratios = json_tables(j)
    targets = all_targets(results)
    quick = " (with --quick: fewer rounds)" if any(
        results[k].get("quick") for k in ("json", "startup", "launch", "apps") if k in results) \
        else ""
    out = []
    out.append("# Performance\n")
    out.append(f"Generated by `scripts/run-bench`{quick} on {m['date']}. Every figure is a median "
               "over many runs; the kinds that one table compares were measured interleaved, in "
               "the same rounds, so the ratios hold even when the machine's speed drifts. A ratio "
               "is the median of the ratios within the rounds, and its spread is the "
               "interquartile range (IQR) and the range of those per-round ratios.\n")
    if plotted:
        out.append("![Throughput, targets, start-up scale and launch time](performance.png)\n")
    out.append("## Targets\n")
    met = sum(t.met for t in targets)
    out.append(f"{met} of {len(targets)} targets met. A target is met when its median, as shown, "
               "is on the right side of the bound; the spread tells how firmly. Each section "
               "below describes how its figures were measured.\n")
    out.append(target_table(targets) + "\n")
    out.append("## Machine\n")
    out.append(f"- CPU: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB; Linux {m['kernel']}")
    if "cpus_used" in m:
        pinned = m["cpus_used"] != f"0-{m['cores'] - 1}"
        out.append(f"- Measured on CPU {m['cpus_used']}" +
                   (" only (taskset)" if pinned else ""))
    if "load_average" in m:
        out.append(f"- Load average (1 minute) when the run began: {m['load_average']}"
                   + (" (a busy machine: the times drift, the ratios hold better)"
                      if m["load_average"] >= 1 else ""))
    out.append(f"- Compiler: {m['compiler']}")
    out.append(f"- Flags ({m['build_type']} build, as Kelvo ships, assertions on): `{m['flags']}`")
    out.append(f"- Java runtime: {m['java_version']} (`{m['jdk_home']}`)")
    out.append("- Peers, from Debian: " + ", ".join(f"{p} {v}" for p, v in m["packages"].items())
               + "\n")

    out.append("## JSON parse throughput\n")
    out.append(f"MB/s = input bytes / seconds of one parse, 1 MB = 10^6 bytes. Each cell is the "
               f"median of {j['rounds']} fresh processes; each process warms up for 0.1 s and "
               f"reports the median of {j['iterations']} parses (nlohmann/json: a quarter of that). "
               "The processes run round by round, every parser on every file in each round. glibc's "
               "trim and mmap thresholds are raised so that freed memory stays in the process and "
               "page faults do not decide the result. A parse includes building the parser's whole "
               "document and releasing it; Kelvo's input is a `sajson::literal` made beforehand; "
               "RapidJSON `Parse` reads the NUL-terminated text, `ParseInsitu` parses a fresh copy "
               "made inside the timed call; simdjson reuses one `dom::parser` (its copying "
               f"`parse`, implementation `{j['simdjson_implementation']}`); memcpy copies the text "
               "into a buffer allocated once. Built with the same compiler and flags as Kelvo.\n")
    out.append(throughput + "\n")
    if ratios:
        out.append(f"Kelvo's throughput over each peer's: the median of the {j['rounds']} "
                   "per-round ratios (the peer's time over Kelvo's), with their interquartile "
                   "range.\n")
        out.append(ratios + "\n")
        out.append(section_verdicts(targets, "json", "Parser"))
    out.append("### Peak heap of one parse, bytes per input byte\n")
    out.append("Measured apart from the timing, by `json_peers_heap`: the same program built with "
               "an allocator that counts every allocation of the process (malloc and friends, "
               "which `operator new` uses too), during the first parse in a fresh process, so a "
               "reused parser object's buffers are included. The timed runs above use the plain "
               "allocator.")
    if "kelvo" in j["peak_per_byte"]:
        k = j["peak_per_byte"]["kelvo"]
        lo, hi = min(k.values()), max(k.values())
        span = f"{lo:.2f}" if f"{lo:.2f}" == f"{hi:.2f}" else f"{lo:.2f} to {hi:.2f}"
        out[-1] += (f" Kelvo's document holds the tape (8 bytes per input byte) and the text "
                    f"copy (1 byte per input byte): {span} bytes per input byte here, target at "
                    f"most 9: {verdict(all(t.met for t in targets if 'heap' in t.label))}.")
    out[-1] += "\n"
    out.append(memory + "\n")

    out.append("## Launcher start-up by class path size\n")
    example = s.get("entry_example", "lib/dependency-000000.jar")
    out.append("The time from just before the driver spawns `kelvo` (posix_spawn) until the "
               "launcher calls `JNI_CreateJavaVM`, measured with a stand-in JVM library "
               "(`bench/startup_probe_jvm.c`) that reads CLOCK_MONOTONIC there and ends the "
               f"process. Median of {s['rounds']} rounds; every round runs all "
               f"{2 * len(s['sizes'])} bundles and the floor below in turn. Entries are "
               f"{len(example)}-byte names (`{example}`), either in the "
               "`classPath` array of config.json or in a class-path argument file that config.json "
               "names. The 1-entry row is the fixed cost of a launch (process creation, loading "
               "the launcher, reading the configuration, loading the JVM library); \"added\" is "
               "the time above it: the median of the per-round differences, with their "
               "interquartile range.\n")
    out.append(startup_table(s) + "\n")
    out.append(section_verdicts(targets, "startup", "Start-up") +
               f"The whole time to `JNI_CreateJavaVM` with 10,000 entries is "
               f"{s['config']['10000']['median_ns'] / 1e6:.3f} ms (config.json) and "
               f"{s['argfile']['10000']['median_ns'] / 1e6:.3f} ms (argument file).\n")
    if "page_fault_ns" in s:
        c, a = s["config"], s["argfile"]
        faults = c["100000"]["minor_faults"] - c["1"]["minor_faults"]
        share = s["page_fault_ns"] * faults / (c["100000"]["median_ns"] - c["1"]["median_ns"])
        out.append(f"Memory that a launch touches for the first time costs a page fault per "
                   f"page: {s['page_fault_ns'] / 1000:.1f} µs for each 4 KiB page on this machine "
                   f"(measured by the driver on fresh anonymous memory). The launcher reads each "
                   f"input file into one buffer of the size the file reports, which the parser "
                   f"then takes over as its text; the class path entries are views into those "
                   f"texts, and the class path option is written once, into a string of its "
                   f"exact length. So 100,000 entries in config.json take {fmt(faults)} page "
                   f"faults more than one entry "
                   f"({fmt(a['100000']['minor_faults'] - a['1']['minor_faults'])} in an argument "
                   f"file), {share * 100:.0f}% of the added time at the small pages' price; the "
                   f"rest is reading, parsing and copying. RSS is the resident set when the "
                   f"launcher calls `JNI_CreateJavaVM` (VmRSS, read by the stand-in library), "
                   f"with the texts that the entries point into still held.\n")
        if "floor" in s:
            out.append(f"A process that does nothing takes {s['floor']['median_ns'] / 1000:.0f} µs "
                       f"from spawn until its main function runs here, so the launcher's own "
                       f"fixed cost (reading a 1-entry configuration, loading the JVM library) is "
                       f"about {(c['1']['median_ns'] - s['floor']['median_ns']) / 1000:.0f} µs.\n")

    out.append("## Launch time against the `java` command\n")
    out.append(f"The same bundle (the launcher, config.json, the application and "
               f"`jre/lib/amd64/server/libjvm.so` linked to the runtime above) started by `kelvo` "
               f"and by the runtime's own `java -cp ... Main` with the same class path and JVM "
               f"options, in the bundle directory. {l['pairs']} pairs, alternating which one runs "
               "first, after two warm-up pairs; wall time from spawn to exit; CPU time (user + "
               "system) and peak RSS (ru_maxrss) from the child's rusage. kelvo / java is the "
               "median of the per-pair ratios of wall time. Maven "
               "runs as its `mvn` script starts it (plexus-classworlds launcher, m2.conf).\n")
    out.append(launch_table(l) + "\n")
    out.append("The launch targets are speed-ups: java's wall time over kelvo's, per round. " +
               section_verdicts(targets, "launch", "Launch"))
    if "bundles" in l:
        out.append("### Bundles against `java`\n")
        hello, maven = l["bundles"]["hello"], l["bundles"]["maven"]
        archives = ", ".join(f"`{n}` {mib:.1f} MiB" for n, mib in maven["archives_mib"].items())
        out.append(
            "What `kelvo-bundle` ships, with the runtime that jlink made for the application, "
            "against the JDK's own `java -cp` on the same jars with the same options (the "
            f"same heap limit). {hello['rounds']} rounds; every round runs `java` and each "
            "bundle in turn, in an order that rotates from round to round. \"java / it\" is "
            "the median of the per-round ratios of `java`'s wall time to the bundle's (higher "
            "is faster); the launch targets above are those of `kelvo-bundle --cds`. The output "
            "is compared with `java`'s with the bundle's runtime directory read as the JDK's "
            "(Maven prints where its runtime is). `--cds` trains on the run measured (no "
            "arguments; Maven `--version`); Maven's archives: " + archives + ".\n")
        out.append(bundles_table(l) + "\n")
    if "apps" in results:
        out.append(apps_section(results, targets, apps_plotted))
    out.append("## Reproducing\n")
    took = sum(results[k].get("seconds", 0) for k in ("json", "startup", "launch", "apps")
               if k in results)
    out.append("    scripts/run-bench                  # every benchmark\n"
               "    scripts/run-bench --quick          # fewer rounds, under a minute\n"
               "    scripts/run-bench --only json      # one of json, startup, launch, apps; keeps the others\n"
               "    scripts/run-bench --report-only    # this page again from the last results\n"
               "    KELVO_BENCH_CPUS=13 scripts/run-bench   # measured on CPU 13 only\n")
    if took:
        out.append(f"The measurements of this page took {took:.0f} s.\n")
    with open(os.path.join(docs, "performance.md"), "w") as f:
        f.write("\n".join(out))
    return "\n".join(out)



def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build directory with bench-results.json")
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs"))
    args = ap.parse_args()
    results_path = os.path.join(os.path.abspath(args.build), "bench-results.json")
    if not os.path.exists(results_path):
        sys.exit(f"run-bench: {results_path} not found; run bench/measure.py first")
    with open(results_path) as f:
        results = json.load(f)
    missing = [k for k in ("json", "startup", "launch") if k not in results]
    if missing:
        sys.exit(f"run-bench: {results_path} has no {' or '.join(missing)} results yet; "
                 "measure them once without --only")
    os.makedirs(args.docs, exist_ok=True)
    plot_work = tempfile.mkdtemp(prefix="kelvo-plot-")
    try:
        plotted = write_plot(results, args.docs, plot_work)
        apps_plotted = "apps" in results and write_apps_plot(results["apps"], args.docs, plot_work)
    finally:
        shutil.rmtree(plot_work, ignore_errors=True)
    print(report(results, args.docs, plotted, apps_plotted))


if __name__ == "__main__":
    main()
