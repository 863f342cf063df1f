#!/usr/bin/env python3
"""Writes docs/performance.md and its plot from the results of bench/measure.py.

    report.py --build DIR [--docs DIR]

Reads DIR/bench-results.json. Every ratio in the text is one that a table shows,
formatted the same way: the median of the per-round ratios that bench/measure.py
computed from paired rounds.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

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


def change(value):
    """How much faster or slower a ratio of times is, from the ratio as shown."""
    shown = float(ratio(value))
    percent = round(abs(1 - shown) * 100)
    return f"{percent}% {'faster' if shown < 1 else 'slower'}"


def json_tables(j):
    corpora = j["corpora"]
    mbps = j["mbps"]
    rows = [[PARSER_NAMES.get(p, p)] + [fmt(mbps[p][c]) for c in corpora] for p in j["parsers"]]
    throughput = table(["Parser"] + [f"{c}.json ({j['sizes'][c] / 1e6:.2f} MB)" for c in corpora],
                       rows)
    rows = [[PARSER_NAMES.get(p, p)] + [f"{j['peak_per_byte'][p][c]:.2f}" for c in corpora]
            for p in j["parsers"]]
    memory = table(["Parser"] + [f"{c}.json" for c in corpora], rows)
    targets = []
    k = mbps.get("kelvo")
    if k:
        if "rapidjson" in mbps:
            best = {c: max(mbps["rapidjson"][c], mbps.get("rapidjson-insitu", {}).get(c, 0))
                    for c in corpora}
            targets.append(["ahead of RapidJSON's best variant"] +
                            [f"{k[c] / best[c]:.2f}x ({verdict(k[c] > best[c])})" for c in corpora])
        if "simdjson" in mbps:
            s = mbps["simdjson"]
            targets.append(["at least half of simdjson (twitter, citm), ahead of it (canada)"] +
                           [f"{k[c] / s[c]:.2f}x ({verdict(k[c] / s[c] >= (1.0 if c == 'canada' else 0.5))})"
                            for c in corpora])
    target_table = table(["Target for Kelvo"] + [f"{c}.json" for c in corpora], targets) \
        if targets else ""
    return throughput, memory, target_table


def startup_table(s):
    rows = []
    base = {kind: s[kind]["1"]["median_ns"] for kind in ("config", "argfile")}
    for n in s["sizes"]:
        row = [fmt(n)]
        for kind in ("config", "argfile"):
            f = s[kind][str(n)]
            extra = f["median_ns"] - base[kind]
            # Below some thousand entries the added time is within the noise.
            per = f"{extra / (n - 1):.0f}" if n >= 10000 else "-"
            row += [f"{f['median_ns'] / 1000:.0f}", f"{extra / 1000:.0f}", per,
                    fmt(f["minor_faults"])]
        rows.append(row)
    if "floor" in s:
        f = s["floor"]
        rows.append(["process floor (no launcher)", f"{f['median_ns'] / 1000:.0f}", "", "",
                     fmt(f["minor_faults"]), "", "", "", ""])
    return table(["Class path entries",
                  "config.json: µs", "added µs", "ns per added entry", "page faults",
                  "argument file: µs", "added µs", "ns per added entry", "page faults"], rows)


def launch_table(l):
    rows = []
    for key, label in (("hello", "sample application (Main)"), ("maven", "Apache Maven --version")):
        if key not in l:
            continue
        r = l[key]
        rows.append([label, f"{r['kelvo']['median_ms']:.1f}", f"{r['java']['median_ms']:.1f}",
                     ratio(r["ratio"]), f"{r['kelvo']['cpu_ms']:.1f}", f"{r['java']['cpu_ms']:.1f}",
                     f"{r['kelvo']['rss_mib']:.1f}", f"{r['java']['rss_mib']:.1f}",
                     "yes" if r["same_output"] else "**no**"])
    return table(["Application", "kelvo ms", "java ms", "kelvo / java", "kelvo CPU ms",
                  "java CPU ms", "kelvo peak RSS MiB", "java peak RSS MiB", "same output"], rows)


CDS_KINDS = {
    "jdk": "JDK runtime (its default archive), no app.jsa",
    "jdk+app.jsa": "JDK runtime + app.jsa",
    "bundle": "`kelvo-bundle` (jlinked runtime)",
    "bundle --cds": "`kelvo-bundle --cds`",
}
# How the ratio column names the kind a row is set against.
CDS_REFERENCES = {"jdk": "JDK runtime, no app.jsa", "bundle": "`kelvo-bundle`"}


def cds_table(l):
    if "maven_cds" not in l:
        return ""
    c = l["maven_cds"]
    rows = [[CDS_KINDS[k], f"{v['median_ms']:.1f}",
             ratio(v["ratio"]) if "ratio" in v else "-",
             CDS_REFERENCES[v["against"]] if "against" in v else "-",
             f"{v['cpu_ms']:.1f}", f"{v['rss_mib']:.1f}"]
            for k, v in c["kinds"].items()]
    return table(["Maven bundle", "kelvo ms", "time ratio", "against", "CPU ms",
                  "peak RSS MiB"], rows)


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
        kinds = l.get("maven_cds", {}).get("kinds", {})
        for kind, label in (("jdk+app.jsa", "Maven: app.jsa / none"),
                            ("bundle --cds", "Maven bundle: --cds / none")):
            if "ratio" in kinds.get(kind, {}):
                f.write(f'"{label}" {kinds[kind]["ratio"]:.4f}\n')
    floor_us = s["floor"]["median_ns"] / 1e3 if "floor" in s else "NaN"
    png = os.path.join(docs, "performance.png")
    script = f"""
set terminal pngcairo size 1500,480 font "DejaVu Sans,10"
set output "{png}"
set termoption noenhanced
set multiplot layout 1,3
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
set title "Time to JNI_CreateJavaVM by class path size"
set ylabel "µs (median)"
set xlabel "class path entries"
set logscale xy
set yrange [*:*]
set key inside top left
set style data linespoints
plot "{work}/startup.dat" using 1:2 title "entries in config.json" lw 2 pt 7, \\
     "" using 1:3 title "entries in an argument file" lw 2 pt 5, \\
     {floor_us} title "process floor (no launcher)" dt 2 lc rgb "gray40"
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


def report(results, docs, plotted):
    m, j, s, l = results["machine"], results["json"], results["startup"], results["launch"]
    throughput, memory, targets = json_tables(j)
    quick = " (with --quick: fewer rounds)" if any(
        results[k].get("quick") for k in ("json", "startup", "launch")) else ""
    out = []
    out.append("# Performance\n")
    out.append(f"Generated by `scripts/run-bench`{quick} on {m['date']}. Every figure is a median "
               "over many runs; the kinds that one table compares were measured interleaved, in "
               "the same rounds, so the ratios hold even when the machine's speed drifts.\n")
    if plotted:
        out.append("![Throughput, start-up scale and launch time](performance.png)\n")
    out.append("## Machine\n")
    out.append(f"- CPU: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB; Linux {m['kernel']}")
    if "load_average" in m:
        out.append(f"- Load average (1 minute) when the run began: {m['load_average']}")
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
    if targets:
        out.append("Kelvo's parser against its targets (ratio of throughputs):\n")
        out.append(targets + "\n")
    out.append("### Peak heap of one parse, bytes per input byte\n")
    out.append("Measured by counting every allocation of the process (malloc and friends, which "
               "`operator new` uses too) during the first parse in a fresh process, so a reused "
               "parser object's buffers are included. Kelvo's document holds the tape (8 bytes per "
               "input byte) and the text copy (1 byte per input byte).\n")
    out.append(memory + "\n")

    out.append("## Launcher start-up by class path size\n")
    out.append("The time from just before the driver spawns `kelvo` (posix_spawn) until the "
               "launcher calls `JNI_CreateJavaVM`, measured with a stand-in JVM library "
               "(`bench/startup_probe_jvm.c`) that reads CLOCK_MONOTONIC there and ends the "
               f"process. Median of {s['rounds']} rounds; every round runs all eight bundles and "
               "the floor below in turn. Entries are 24-byte names (`lib/dependency-000000.jar`), either in the "
               "`classPath` array of config.json or in a class-path argument file that config.json "
               "names. The 1-entry row is the fixed cost of a launch (process creation, loading "
               "the launcher, reading the configuration, loading the JVM library); \"added\" is "
               "the time above it.\n")
    out.append(startup_table(s) + "\n")
    n10k = s["config"]["10000"]["median_ns"] - s["config"]["1"]["median_ns"]
    a10k = s["argfile"]["10000"]["median_ns"] - s["argfile"]["1"]["median_ns"]
    out.append(f"10,000 entries add {n10k / 1e6:.3f} ms (config.json) and {a10k / 1e6:.3f} ms "
               f"(argument file) to a launch; target under 1 ms: {verdict(max(n10k, a10k) < 1e6)}. "
               f"The whole time to `JNI_CreateJavaVM` with 10,000 entries is "
               f"{s['config']['10000']['median_ns'] / 1e6:.3f} ms and "
               f"{s['argfile']['10000']['median_ns'] / 1e6:.3f} ms.\n")
    if "page_fault_ns" in s:
        c, a = s["config"], s["argfile"]
        per_fault = (c["100000"]["median_ns"] - c["1"]["median_ns"]) / \
            (c["100000"]["minor_faults"] - c["1"]["minor_faults"])
        faults = c["100000"]["minor_faults"] - c["1"]["minor_faults"]
        share = s["page_fault_ns"] * faults / (c["100000"]["median_ns"] - c["1"]["median_ns"])
        out.append(f"The time grows with the memory that a launch touches for the first time, "
                   f"and every first touch of a page is a page fault: "
                   f"{s['page_fault_ns'] / 1000:.1f} µs each on this machine (measured by the "
                   f"driver on fresh anonymous memory). An entry in config.json makes the "
                   f"launcher touch {faults / 99999 * 4096:.0f} bytes of fresh memory (the "
                   f"file's text, the parser's copy and tape, a string per entry, the joined "
                   f"class path option and its copy), and these faults are {share * 100:.0f}% "
                   f"of the added time at 100,000 entries.\n")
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
    worst = max(l[k]["ratio"] for k in ("hello", "maven") if k in l)
    out.append(f"Target kelvo / java at most 1.00: {verdict(float(ratio(worst)) <= 1.0)}.\n")
    if "maven_cds" in l:
        c = l["maven_cds"]
        out.append("### Application class-data sharing (`kelvo-bundle --cds`)\n")
        kinds = c["kinds"]
        text = (f"Maven again, all started by `kelvo`, {c['rounds']} rounds with every kind in "
                "each. The time ratio is the median of the per-round ratios of a kind's wall "
                "time to that of the kind it is set against. An application class-data archive "
                f"(`app.jsa`, {c['archive_mib']:.1f} MiB) from one training run (`--version`, "
                "with `-XX:ArchiveClassesAtExit`) and `-XX:SharedArchiveFile=app.jsa` in vmArgs "
                f"makes the start {change(kinds['jdk+app.jsa']['ratio'])} "
                f"(ratio {ratio(kinds['jdk+app.jsa']['ratio'])}) on the JDK's runtime.")
        if "bundle --cds" in kinds:
            text += (" The jlinked runtime of a bundle carries its own class-data archive "
                     "(jlink's `--generate-cds-archive`): without `--cds` the bundle takes "
                     f"{ratio(kinds['bundle']['ratio'])} times as long as the same application "
                     "on the JDK's runtime. A bundle that `kelvo-bundle --cds` made starts "
                     f"{change(kinds['bundle --cds']['ratio'])} than the same bundle without it "
                     f"(ratio {ratio(kinds['bundle --cds']['ratio'])}).")
        out.append(text + "\n")
        out.append(cds_table(l) + "\n")
    out.append("## Reproducing\n")
    out.append("    scripts/run-bench                  # about three minutes\n"
               "    scripts/run-bench --quick          # fewer rounds, under a minute\n"
               "    scripts/run-bench --report-only    # this page again from the last results\n")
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
    os.makedirs(args.docs, exist_ok=True)
    plot_work = tempfile.mkdtemp(prefix="kelvo-plot-")
    try:
        plotted = write_plot(results, args.docs, plot_work)
    finally:
        shutil.rmtree(plot_work, ignore_errors=True)
    print(report(results, args.docs, plotted))


if __name__ == "__main__":
    main()
