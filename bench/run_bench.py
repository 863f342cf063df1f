#!/usr/bin/env python3
"""Runs Kelvo's benchmarks and writes docs/performance.md with its plot.

Every figure is a median over many runs, and the kinds that a table compares are
measured interleaved, round by round, so that their ratios hold on a noisy machine.

    run_bench.py --build DIR [--quick] [--docs DIR] [--report-only]

The JSON corpora are read from $KELVO_BENCH_DATA, or else from bench/data in the
source tree.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPORA = ["twitter", "citm_catalog", "canada"]
PARSER_NAMES = {
    "kelvo": "Kelvo (sajson)",
    "rapidjson": "RapidJSON Parse",
    "rapidjson-insitu": "RapidJSON ParseInsitu",
    "simdjson": "simdjson DOM",
    "nlohmann": "nlohmann/json",
    "memcpy": "memcpy",
}
STARTUP_SIZES = [1, 100, 10000, 100000]
MAVEN_HOME = "/usr/share/maven"
HELLO_SOURCE = """public class Main {
  public static void main(String[] args) {
    System.out.println("Hello from a Kelvo bundle");
  }
}
"""
HELLO_VM_ARGS = ["-Xmx256m", "-Xss1m"]


def log(message):
    print(message, file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values)


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kwargs)


# ---------------------------------------------------------------------------
# Machine and build


def cmake_cache(build):
    values = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                values[m.group(1)] = m.group(2)
    return values


def compile_command(build, source_name):
    with open(os.path.join(build, "compile_commands.json")) as f:
        for entry in json.load(f):
            if entry["file"].endswith(source_name):
                return entry.get("command") or " ".join(entry["arguments"])
    return ""


def flags_of(command):
    words = shlex.split(command)
    kept = []
    skip = False
    for w in words[1:]:
        if skip:
            skip = False
            continue
        if w in ("-o", "-c", "-MF", "-MT", "-isystem"):
            skip = True
            continue
        if w.startswith(("-I", "-MD", "-D")) or not w.startswith("-"):
            continue
        kept.append(w)
    return words[0] if words else "", " ".join(kept)


def machine_info(build):
    cache = cmake_cache(build)
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    compiler, flags = flags_of(compile_command(build, "json_peers.cpp"))
    compiler = compiler or cache.get("CMAKE_CXX_COMPILER", "c++")
    try:
        compiler_version = run([compiler, "--version"]).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError):
        compiler_version = compiler
    jdk = cache.get("KELVO_JDK_HOME", "")
    java_version = ""
    if jdk:
        try:
            out = subprocess.run([os.path.join(jdk, "bin", "java"), "-version"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            java_version = out.stdout.splitlines()[0] if out.stdout else ""
        except OSError:
            pass
    packages = {}
    for p in ["rapidjson-dev", "libsimdjson-dev", "nlohmann-json3-dev", "maven"]:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", p], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        packages[p] = out.stdout.strip() if out.returncode == 0 else "not installed"
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": model,
        "cores": os.cpu_count(),
        "memory_gib": round(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30, 1),
        "kernel": platform.release(),
        "compiler": compiler_version,
        "flags": flags,
        "build_type": cache.get("CMAKE_BUILD_TYPE", ""),
        "jdk_home": jdk,
        "java_version": java_version,
        "packages": packages,
    }


# ---------------------------------------------------------------------------
# JSON throughput


def bench_data_dir():
    d = os.environ.get("KELVO_BENCH_DATA") or os.path.join(ROOT, "bench", "data")
    return os.path.abspath(d)


def json_bench(build, rounds, iterations):
    exe = os.path.join(build, "bench", "json_peers")
    listing = subprocess.run([exe, "--list"], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    parsers = listing.stdout.split()
    m = re.search(r"simdjson implementation: (\S+)", listing.stderr)
    simd_impl = m.group(1) if m else ""
    data = bench_data_dir()
    files = {c: os.path.join(data, c + ".json") for c in CORPORA}
    for c, path in files.items():
        if not os.path.exists(path):
            sys.exit(f"run-bench: {path} not found (set KELVO_BENCH_DATA)")
    times = {(p, c): [] for p in parsers for c in CORPORA}
    peaks = {}
    sizes = {}
    for r in range(rounds):
        log(f"json: round {r + 1}/{rounds}")
        for c in CORPORA:
            # Rotate the order every round so that no parser always runs first.
            order = parsers[r % len(parsers):] + parsers[:r % len(parsers)]
            for p in order:
                n = max(5, iterations // 4) if p == "nlohmann" else iterations
                out = run([exe, p, files[c], str(n)]).stdout.split()
                sizes[c] = int(out[2])
                times[(p, c)].append(int(out[3]))
                peaks[(p, c)] = int(out[5])
    result = {"parsers": parsers, "simdjson_implementation": simd_impl, "rounds": rounds,
              "iterations": iterations, "sizes": sizes, "mbps": {}, "peak_per_byte": {}}
    for p in parsers:
        result["mbps"][p] = {}
        result["peak_per_byte"][p] = {}
        for c in CORPORA:
            ns = median(times[(p, c)])
            result["mbps"][p][c] = sizes[c] / ns * 1000.0
            result["peak_per_byte"][p][c] = peaks[(p, c)] / sizes[c]
    return result


# ---------------------------------------------------------------------------
# Start-up scale: time to JNI_CreateJavaVM with a stand-in JVM library


def copy_launcher(build, bundle):
    os.makedirs(bundle, exist_ok=True)
    # A copy, not a link: the launcher takes its directory from /proc/self/exe.
    shutil.copy2(os.path.join(build, "kelvo"), os.path.join(bundle, "kelvo"))


def link_jvm(bundle, library, copy=False):
    server = os.path.join(bundle, "jre", "lib", "amd64", "server")
    os.makedirs(server, exist_ok=True)
    target = os.path.join(server, "libjvm.so")
    if copy:
        shutil.copy2(library, target)
    else:
        os.symlink(library, target)


def write_config(bundle, class_path, main_class, vm_args=None):
    config = {"classPath": class_path, "mainClass": main_class}
    if vm_args:
        config["vmArgs"] = vm_args
    with open(os.path.join(bundle, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
        f.write("\n")


def startup_bench(build, work, rounds):
    probe = os.path.join(build, "bench", "startup_probe_jvm.so")
    if not os.path.exists(probe):
        probe = os.path.join(build, "bench", "libstartup_probe_jvm.so")
    bundles = []
    expected = {}
    for n in STARTUP_SIZES:
        entries = [f"lib/dependency-{i:06d}.jar" for i in range(n)]
        cp_bytes = len("-Djava.class.path=") + sum(len(e) for e in entries) + n - 1
        for kind in ("config", "argfile"):
            b = os.path.join(work, f"startup-{kind}-{n}")
            copy_launcher(build, b)
            link_jvm(b, probe, copy=True)
            if kind == "config":
                write_config(b, entries, "bench.Main")
            else:
                with open(os.path.join(b, "classpath.txt"), "w") as f:
                    f.write("-classpath " + ":".join(entries) + "\n")
                write_config(b, ["classpath.txt"], "bench.Main")
            bundles.append(b)
            expected[b] = (n, kind, cp_bytes)
    floor = os.path.join(work, "startup-floor")
    os.makedirs(floor)
    shutil.copy2(os.path.join(build, "bench", "startup_floor"), os.path.join(floor, "kelvo"))
    bundles.append(floor)
    log(f"startup: {rounds} rounds over {len(bundles)} bundles")
    out = run([os.path.join(build, "bench", "startup_bench"), str(rounds)] + bundles).stdout
    result = {"rounds": rounds, "config": {}, "argfile": {}}
    for line in out.splitlines():
        if line.startswith("page-fault "):
            result["page_fault_ns"] = int(line.split()[1])
            continue
        b, med, lo, hi, options, cp, faults = line.split()
        figures = {"median_ns": int(med), "min_ns": int(lo), "max_ns": int(hi),
                   "minor_faults": int(faults)}
        if b == floor:
            result["floor"] = figures
            continue
        n, kind, cp_bytes = expected[b]
        if int(options) != 1 or int(cp) != cp_bytes:
            sys.exit(f"run-bench: {b}: the launcher passed {options} options and {cp} class path "
                     f"bytes, expected 1 and {cp_bytes}")
        result[kind][str(n)] = figures
    return result


# ---------------------------------------------------------------------------
# Launch time against the runtime's own java command


def spawn_timed(cmd, env):
    """Runs cmd with its output discarded; returns wall seconds, the child's rusage, status."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(cmd[0], cmd, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e9
    finally:
        os.close(devnull)
    return wall, usage, os.waitstatus_to_exitcode(status)


def compare(commands, rounds, cwd):
    """Runs every command once per round, in an order that rotates from round to round,
    and returns per command its output and its wall times, CPU times and peak RSS."""
    env = dict(os.environ)
    names = list(commands)
    old = os.getcwd()
    os.chdir(cwd)
    try:
        outputs = {}
        for name in names:
            p = subprocess.run(commands[name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
            if p.returncode != 0:
                sys.exit(f"run-bench: {' '.join(commands[name])} failed ({p.returncode}):\n"
                         f"{p.stdout}")
            outputs[name] = p.stdout
        for _ in range(2):
            for name in names:
                spawn_timed(commands[name], env)
        runs = {name: [] for name in names}
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                wall, usage, status = spawn_timed(commands[name], env)
                if status != 0:
                    sys.exit(f"run-bench: {' '.join(commands[name])} exited with {status}")
                runs[name].append((wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
    finally:
        os.chdir(old)
    return outputs, runs


def summarize(runs, name):
    return {"median_ms": median(w for w, _, _ in runs[name]) * 1000,
            "cpu_ms": median(c for _, c, _ in runs[name]) * 1000,
            "rss_mib": median(r for _, _, r in runs[name]) / 1024}


def ratio_of(runs, a, b):
    """The median of the per-round ratios of a's wall time to b's."""
    return median(x[0] / y[0] for x, y in zip(runs[a], runs[b]))


def compare_pair(name_a, cmd_a, name_b, cmd_b, rounds, cwd):
    outputs, runs = compare({name_a: cmd_a, name_b: cmd_b}, rounds, cwd)
    res = {"pairs": rounds, "same_output": outputs[name_a] == outputs[name_b],
           "ratio": ratio_of(runs, name_a, name_b)}
    for name in (name_a, name_b):
        res[name] = summarize(runs, name)
    return res


def make_hello_bundle(build, jdk, bundle):
    copy_launcher(build, bundle)
    src = os.path.join(bundle, "src")
    os.makedirs(src)
    with open(os.path.join(src, "Main.java"), "w") as f:
        f.write(HELLO_SOURCE)
    run([os.path.join(jdk, "bin", "javac"), "-d", os.path.join(src, "classes"),
         os.path.join(src, "Main.java")])
    run([os.path.join(jdk, "bin", "jar"), "cf", os.path.join(bundle, "app.jar"), "-C",
         os.path.join(src, "classes"), "."])
    link_jvm(bundle, os.path.join(jdk, "lib", "server", "libjvm.so"))
    write_config(bundle, ["app.jar"], "Main", HELLO_VM_ARGS)
    return ["app.jar"], "Main", HELLO_VM_ARGS


def maven_layout(project_dir):
    jars = sorted(f for f in os.listdir(os.path.join(MAVEN_HOME, "boot"))
                  if f.startswith("plexus-classworlds") and f.endswith(".jar"))
    class_path = [os.path.join(MAVEN_HOME, "boot", jars[0])]
    vm_args = [f"-Dclassworlds.conf={MAVEN_HOME}/bin/m2.conf", f"-Dmaven.home={MAVEN_HOME}",
               f"-Dlibrary.jansi.path={MAVEN_HOME}/lib/jansi-native",
               f"-Dmaven.multiModuleProjectDirectory={project_dir}"]
    return class_path, "org.codehaus.plexus.classworlds.launcher.Launcher", vm_args


def make_maven_bundle(build, jdk, bundle, project_dir):
    copy_launcher(build, bundle)
    link_jvm(bundle, os.path.join(jdk, "lib", "server", "libjvm.so"))
    class_path, main_class, vm_args = maven_layout(project_dir)
    write_config(bundle, class_path, main_class, vm_args)
    return class_path, main_class, vm_args


def add_cds_archive(bundle, training_args, class_path, main_class, vm_args):
    """Adds app.jsa from one training run, by the steps of the bundler's --cds."""
    write_config(bundle, class_path, main_class,
                 vm_args + ["-XX:ArchiveClassesAtExit=app.jsa"])
    subprocess.run([os.path.join(bundle, "kelvo")] + training_args, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    write_config(bundle, class_path, main_class, vm_args + ["-XX:SharedArchiveFile=app.jsa"])
    return os.path.getsize(os.path.join(bundle, "app.jsa"))


def bundler_has_cds():
    bundler = os.path.join(ROOT, "scripts", "kelvo-bundle")
    if not os.path.exists(bundler):
        return False
    p = subprocess.run([bundler, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    return "--cds" in p.stdout


def make_bundler_maven(build, jdk, bundle, project_dir, cds):
    """A Maven bundle made by kelvo-bundle: its own jlinked runtime, with or without --cds."""
    class_path, main_class, vm_args = maven_layout(project_dir)
    cmd = [os.path.join(ROOT, "scripts", "kelvo-bundle"), "--name", "kelvo",
           "--main-class", main_class, "--runtime", jdk, "--launcher",
           os.path.join(build, "kelvo"), "--output", bundle]
    for e in class_path:
        cmd += ["--jar", e]
    for a in vm_args:
        cmd += ["--vm-arg", a]
    if cds:
        cmd += ["--cds", "--cds-run", "--version"]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        log(f"run-bench: kelvo-bundle failed:\n{p.stdout}")
        return False
    return True


def launch_bench(build, work, pairs):
    jdk = cmake_cache(build).get("KELVO_JDK_HOME", "")
    java = os.path.join(jdk, "bin", "java")
    result = {"pairs": pairs, "jdk": jdk}

    hello = os.path.join(work, "hello")
    cp, main_class, vm_args = make_hello_bundle(build, jdk, hello)
    log(f"launch: sample application, {pairs} pairs")
    result["hello"] = compare_pair(
        "kelvo", [os.path.join(hello, "kelvo")],
        "java", [java, "-cp", ":".join(cp)] + vm_args + [main_class], pairs, hello)

    if not os.path.isdir(MAVEN_HOME):
        return result
    project = os.path.join(work, "maven-project")
    os.makedirs(project)
    maven = os.path.join(work, "maven")
    cp, main_class, vm_args = make_maven_bundle(build, jdk, maven, project)
    log(f"launch: Maven --version, {pairs} pairs")
    result["maven"] = compare_pair(
        "kelvo", [os.path.join(maven, "kelvo"), "--version"],
        "java", [java, "-cp", ":".join(cp)] + vm_args + [main_class, "--version"],
        pairs, maven)

    # The application archive alone: the same bundle with and without app.jsa.
    maven_cds = os.path.join(work, "maven-cds")
    make_maven_bundle(build, jdk, maven_cds, project)
    size = add_cds_archive(maven_cds, ["--version"], cp, main_class, vm_args)
    commands = {"jdk": [os.path.join(maven, "kelvo"), "--version"],
                "jdk+app.jsa": [os.path.join(maven_cds, "kelvo"), "--version"]}
    # And what the bundler gives: its jlinked runtime, without and with --cds.
    if bundler_has_cds():
        bundled = os.path.join(work, "maven-bundled")
        bundled_cds = os.path.join(work, "maven-bundled-cds")
        if make_bundler_maven(build, jdk, bundled, project, False) and \
                make_bundler_maven(build, jdk, bundled_cds, project, True):
            commands["bundle"] = [os.path.join(bundled, "kelvo"), "--version"]
            commands["bundle --cds"] = [os.path.join(bundled_cds, "kelvo"), "--version"]
    log(f"launch: Maven --version with and without class-data archives, {pairs} rounds")
    _, runs = compare(commands, pairs, maven)
    cds = {"rounds": pairs, "archive_mib": size / 2**20, "kinds": {}}
    for name in commands:
        cds["kinds"][name] = summarize(runs, name)
    cds["ratio_app_archive"] = ratio_of(runs, "jdk+app.jsa", "jdk")
    if "bundle --cds" in commands:
        cds["ratio_bundle_cds"] = ratio_of(runs, "bundle --cds", "bundle")
        cds["ratio_bundle_jdk"] = ratio_of(runs, "bundle", "jdk")
        cds["bundle_archive_mib"] = os.path.getsize(os.path.join(bundled_cds, "app.jsa")) / 2**20
    result["maven_cds"] = cds
    return result


# ---------------------------------------------------------------------------
# Report


def fmt(v, digits=0):
    return f"{v:,.{digits}f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(lines)


def verdict(ok):
    return "met" if ok else "**missed**"


def json_tables(j):
    mbps = j["mbps"]
    rows = [[PARSER_NAMES.get(p, p)] + [fmt(mbps[p][c]) for c in CORPORA] for p in j["parsers"]]
    throughput = table(["Parser"] + [f"{c}.json ({j['sizes'][c] / 1e6:.2f} MB)" for c in CORPORA],
                       rows)
    rows = [[PARSER_NAMES.get(p, p)] + [f"{j['peak_per_byte'][p][c]:.2f}" for c in CORPORA]
            for p in j["parsers"]]
    memory = table(["Parser"] + [f"{c}.json" for c in CORPORA], rows)
    targets = []
    k = mbps.get("kelvo")
    if k:
        if "rapidjson" in mbps:
            best = {c: max(mbps["rapidjson"][c], mbps.get("rapidjson-insitu", {}).get(c, 0))
                    for c in CORPORA}
            targets.append(["ahead of RapidJSON's best variant"] +
                            [f"{k[c] / best[c]:.2f}x ({verdict(k[c] > best[c])})" for c in CORPORA])
        if "simdjson" in mbps:
            s = mbps["simdjson"]
            targets.append(["at least half of simdjson (twitter, citm), ahead of it (canada)"] +
                           [f"{k[c] / s[c]:.2f}x ({verdict(k[c] / s[c] >= (1.0 if c == 'canada' else 0.5))})"
                            for c in CORPORA])
    target_table = table(["Target for Kelvo"] + [f"{c}.json" for c in CORPORA], targets) \
        if targets else ""
    return throughput, memory, target_table


def startup_table(s):
    rows = []
    base = {kind: s[kind]["1"]["median_ns"] for kind in ("config", "argfile")}
    for n in STARTUP_SIZES:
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
                     f"{r['ratio']:.3f}", f"{r['kelvo']['cpu_ms']:.1f}", f"{r['java']['cpu_ms']:.1f}",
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


def cds_table(l):
    if "maven_cds" not in l:
        return ""
    c = l["maven_cds"]
    rows = [[CDS_KINDS[k], f"{v['median_ms']:.1f}", f"{v['cpu_ms']:.1f}", f"{v['rss_mib']:.1f}"]
            for k, v in c["kinds"].items()]
    return table(["Maven bundle", "kelvo ms", "CPU ms", "peak RSS MiB"], rows)


def write_plot(results, docs, work):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        log("run-bench: gnuplot not found, no plot")
        return False
    j, s, l = results["json"], results["startup"], results["launch"]
    parsers = [p for p in j["parsers"] if p != "memcpy"]
    with open(os.path.join(work, "json.dat"), "w") as f:
        f.write("corpus " + " ".join(f'"{PARSER_NAMES.get(p, p)}"' for p in parsers) + "\n")
        for c in CORPORA:
            f.write(c + " " + " ".join(f"{j['mbps'][p][c]:.1f}" for p in parsers) + "\n")
    with open(os.path.join(work, "startup.dat"), "w") as f:
        for n in STARTUP_SIZES:
            f.write(f"{n} {s['config'][str(n)]['median_ns'] / 1e3:.2f} "
                    f"{s['argfile'][str(n)]['median_ns'] / 1e3:.2f}\n")
    with open(os.path.join(work, "launch.dat"), "w") as f:
        for key, label in (("hello", "Main: kelvo / java"), ("maven", "Maven: kelvo / java")):
            if key in l:
                f.write(f'"{label}" {l[key]["ratio"]:.4f}\n')
        c = l.get("maven_cds", {})
        if "ratio_app_archive" in c:
            f.write(f'"Maven: app.jsa / none" {c["ratio_app_archive"]:.4f}\n')
        if "ratio_bundle_cds" in c:
            f.write(f'"Maven bundle: --cds / none" {c["ratio_bundle_cds"]:.4f}\n')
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
    out.append(f"Target kelvo / java at most 1.00: {verdict(worst <= 1.0)}.\n")
    if "maven_cds" in l:
        c = l["maven_cds"]
        out.append("### Application class-data sharing (`kelvo-bundle --cds`)\n")
        text = (f"Maven again, all started by `kelvo`, {c['rounds']} rounds with every kind in "
                f"each. An application class-data archive (`app.jsa`, "
                f"{c['archive_mib']:.1f} MiB) from one training run (`--version`, with "
                "`-XX:ArchiveClassesAtExit`) and `-XX:SharedArchiveFile=app.jsa` in vmArgs "
                f"makes the start {(1 - c['ratio_app_archive']) * 100:.0f}% faster "
                f"(ratio {c['ratio_app_archive']:.3f}) on the JDK's runtime.")
        if "ratio_bundle_cds" in c:
            text += (f" A bundle that `kelvo-bundle --cds` made starts "
                     f"{(1 - c['ratio_bundle_cds']) * 100:.0f}% faster than the same bundle "
                     f"without it (ratio {c['ratio_bundle_cds']:.3f}). The jlinked runtime of "
                     "a bundle carries its own class-data archive (jlink's "
                     "`--generate-cds-archive`): without `--cds` the bundle takes "
                     f"{c['ratio_bundle_jdk']:.2f} times as long as the same application on "
                     "the JDK's runtime.")
        out.append(text + "\n")
        out.append(cds_table(l) + "\n")
    out.append("## Reproducing\n")
    out.append("    scripts/run-bench            # about three minutes\n"
               "    scripts/run-bench --quick    # fewer rounds, under a minute\n")
    with open(os.path.join(docs, "performance.md"), "w") as f:
        f.write("\n".join(out))
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build directory with the benchmarks")
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs"))
    ap.add_argument("--quick", action="store_true", help="fewer rounds")
    ap.add_argument("--report-only", action="store_true",
                    help="rewrite the report from the last results")
    ap.add_argument("--only", choices=["json", "startup", "launch"],
                    help="run one benchmark and keep the other results")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    results_path = os.path.join(build, "bench-results.json")

    results = {}
    if (args.report_only or args.only) and os.path.exists(results_path):
        with open(results_path) as f:
            results = json.load(f)
    if not args.report_only:
        results["machine"] = machine_info(build)
        work = tempfile.mkdtemp(prefix="kelvo-bench-")
        try:
            if args.only in (None, "json"):
                results["json"] = json_bench(build, 5 if args.quick else 21,
                                             15 if args.quick else 40)
                results["json"]["quick"] = args.quick
            if args.only in (None, "startup"):
                results["startup"] = startup_bench(build, work, 15 if args.quick else 101)
                results["startup"]["quick"] = args.quick
            if args.only in (None, "launch"):
                results["launch"] = launch_bench(build, work, 10 if args.quick else 25)
                results["launch"]["quick"] = args.quick
        finally:
            shutil.rmtree(work, ignore_errors=True)
        with open(results_path, "w") as f:
            json.dump(results, f, indent=1)
    os.makedirs(args.docs, exist_ok=True)
    plot_work = tempfile.mkdtemp(prefix="kelvo-plot-")
    try:
        plotted = write_plot(results, args.docs, plot_work)
    finally:
        shutil.rmtree(plot_work, ignore_errors=True)
    print(report(results, args.docs, plotted))


if __name__ == "__main__":
    main()
