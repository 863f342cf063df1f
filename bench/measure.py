#!/usr/bin/env python3
"""Measures Kelvo's benchmarks and writes their results to BUILD/bench-results.json,
which bench/report.py turns into docs/performance.md.

Every figure is a median over many runs, and the kinds that a table compares are
measured interleaved, round by round, so that their ratios hold on a noisy machine:
each ratio is the median of the ratios within the rounds.

    measure.py --build DIR [--quick] [--only json|startup|launch|apps]

The JSON corpora are read from $KELVO_BENCH_DATA, or else from bench/data in the
source tree. Maven is the one that `mvn` on PATH runs (its Maven home, from `mvn -v`).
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

import roundstats

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPORA = ["twitter", "citm_catalog", "canada"]
STARTUP_SIZES = [1, 100, 10000, 100000]
# A small application that, like many, reads the JVM's management interface; its output
# shows the heap limit that it asked for.
HELLO_SOURCE = """import java.lang.management.ManagementFactory;

public class Main {
  public static void main(String[] args) {
    long max = ManagementFactory.getMemoryMXBean().getHeapMemoryUsage().getMax();
    System.out.println("Hello from a Kelvo bundle on Java "
        + ManagementFactory.getRuntimeMXBean().getSpecVersion() + ", heap limit "
        + (max >> 20) + " MiB");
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


def cpu_list(cpus):
    """CPU numbers as ranges: "13", "0-9,12"."""
    cpus = sorted(cpus)
    parts = []
    start = prev = cpus[0]
    for c in cpus[1:] + [None]:
        if c is not None and c == prev + 1:
            prev = c
            continue
        parts.append(str(start) if start == prev else f"{start}-{prev}")
        if c is not None:
            start = prev = c
    return ",".join(parts)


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
        # Other work on the machine slows everything down; the ratios hold better than the times.
        "load_average": round(os.getloadavg()[0], 1),
        "cpus_used": cpu_list(os.sched_getaffinity(0)),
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
    """Times every parser on every corpus in each round, with json_peers (the plain
    allocator), then measures the peak heap of one parse apart, with json_peers_heap."""
    exe = os.path.join(build, "bench", "json_peers")
    heap_exe = os.path.join(build, "bench", "json_peers_heap")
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
    log("json: peak heap of one parse")
    peaks = {}
    for c in CORPORA:
        for p in parsers:
            out = run([heap_exe, p, files[c]]).stdout.split()
            peaks[(p, c)] = int(out[3])
    result = {"parsers": parsers, "corpora": CORPORA, "simdjson_implementation": simd_impl,
              "rounds": rounds, "iterations": iterations, "sizes": sizes, "mbps": {},
              "round_ns": {}, "peak_per_byte": {}, "kelvo_over": {}}
    for p in parsers:
        result["mbps"][p] = {}
        result["round_ns"][p] = {}
        result["peak_per_byte"][p] = {}
        for c in CORPORA:
            result["mbps"][p][c] = sizes[c] / median(times[(p, c)]) * 1000.0
            result["round_ns"][p][c] = times[(p, c)]
            result["peak_per_byte"][p][c] = peaks[(p, c)] / sizes[c]
    # Kelvo's throughput over each peer's, round by round: the peer's time over Kelvo's.
    if "kelvo" in parsers:
        for p in parsers:
            if p != "kelvo":
                result["kelvo_over"][p] = {
                    c: roundstats.summary(roundstats.per_round(times[(p, c)], times[("kelvo", c)]))
                    for c in CORPORA}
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
    result = {"rounds": rounds, "sizes": STARTUP_SIZES, "config": {}, "argfile": {},
              "entry_example": entries[0]}
    round_ns = {}
    for line in out.splitlines():
        if line.startswith("page-fault "):
            result["page_fault_ns"] = int(line.split()[1])
            continue
        if line.startswith("rounds "):
            words = line.split()
            round_ns[words[1]] = [int(w) for w in words[2:]]
            continue
        b, med, lo, hi, options, cp, faults, rss = line.split()
        figures = {"median_ns": int(med), "min_ns": int(lo), "max_ns": int(hi),
                   "minor_faults": int(faults)}
        if int(rss) >= 0:
            figures["rss_kib"] = int(rss)
        if b == floor:
            result["floor"] = figures
            continue
        n, kind, cp_bytes = expected[b]
        # The class path option comes first; the launcher adds others of its own
        # (-Dsun.java.command), whose number does not depend on the class path.
        if int(cp) != cp_bytes:
            sys.exit(f"run-bench: {b}: the launcher passed {cp} class path bytes in its first "
                     f"option, expected {cp_bytes}")
        figures["options"] = int(options)
        result[kind][str(n)] = figures
    # What the entries add to a launch, round by round: the time with n entries less
    # the time with one, from the same round, and the cost per added entry.
    by_size = {(n, kind): round_ns[b] for b, (n, kind, _) in expected.items()}
    for kind in ("config", "argfile"):
        one = by_size[(1, kind)]
        for n in STARTUP_SIZES[1:]:
            added = [t - t1 for t, t1 in zip(by_size[(n, kind)], one)]
            figures = result[kind][str(n)]
            figures["round_ns"] = by_size[(n, kind)]
            figures["added_ns"] = roundstats.summary(added)
            figures["ns_per_added_entry"] = roundstats.summary(a / (n - 1) for a in added)
        # Linear growth: an entry costs the same at the largest size as at the one before.
        big, small = STARTUP_SIZES[-1], STARTUP_SIZES[-2]
        result[kind]["growth"] = {
            "sizes": [small, big],
            "per_entry_ratio": roundstats.summary(
                ((t - t1) / (big - 1)) / ((u - t1) / (small - 1))
                for t, u, t1 in zip(by_size[(big, kind)], by_size[(small, kind)], one)
                if u > t1)}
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


def round_ratios(runs, a, b):
    """The per-round ratios of a's wall time to b's."""
    return roundstats.per_round([x[0] for x in runs[a]], [y[0] for y in runs[b]])


def ratio_of(runs, a, b):
    """The median of the per-round ratios of a's wall time to b's."""
    return median(round_ratios(runs, a, b))


def compare_pair(name_a, cmd_a, name_b, cmd_b, rounds, cwd):
    outputs, runs = compare({name_a: cmd_a, name_b: cmd_b}, rounds, cwd)
    ratios = round_ratios(runs, name_a, name_b)
    res = {"pairs": rounds, "same_output": outputs[name_a] == outputs[name_b],
           "ratio": median(ratios), "round_ratios": ratios,
           "ratio_spread": roundstats.summary(ratios)}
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


def maven_home(jdk):
    """The home of the Maven that `mvn` on PATH runs, as `mvn -v` names it."""
    mvn = shutil.which("mvn")
    if not mvn:
        sys.exit("run-bench: mvn not found on PATH (install maven)")
    p = subprocess.run([mvn, "-v"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=dict(os.environ, JAVA_HOME=jdk))
    m = re.search(r"^Maven home: (.+)$", p.stdout, re.MULTILINE)
    if p.returncode != 0 or not m or not os.path.isdir(os.path.join(m.group(1).strip(), "boot")):
        sys.exit(f"run-bench: `{mvn} -v` names no Maven home with boot/:\n{p.stdout}")
    return os.path.realpath(m.group(1).strip())


def maven_layout(home, project_dir):
    """How the mvn script starts Maven: its class path, main class and JVM options."""
    jars = sorted(f for f in os.listdir(os.path.join(home, "boot"))
                  if f.startswith("plexus-classworlds") and f.endswith(".jar"))
    if not jars:
        sys.exit(f"run-bench: no plexus-classworlds jar in {home}/boot")
    class_path = [os.path.join(home, "boot", jars[0])]
    vm_args = [f"-Dclassworlds.conf={home}/bin/m2.conf", f"-Dmaven.home={home}",
               f"-Dlibrary.jansi.path={home}/lib/jansi-native",
               f"-Dmaven.multiModuleProjectDirectory={project_dir}"]
    return class_path, "org.codehaus.plexus.classworlds.launcher.Launcher", vm_args


def make_maven_bundle(build, jdk, bundle, layout):
    copy_launcher(build, bundle)
    link_jvm(bundle, os.path.join(jdk, "lib", "server", "libjvm.so"))
    class_path, main_class, vm_args = layout
    write_config(bundle, class_path, main_class, vm_args)
    return class_path, main_class, vm_args


def add_cds_archive(bundle, training_args, class_path, main_class, vm_args):
    """Adds app.jsa from one training run with -XX:ArchiveClassesAtExit: a dynamic archive
    on top of the runtime's own one, as kelvo-bundle --cds made it before it made a static
    archive of the application's classes."""
    write_config(bundle, class_path, main_class,
                 vm_args + ["-XX:ArchiveClassesAtExit=app.jsa"])
    subprocess.run([os.path.join(bundle, "kelvo")] + training_args, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    write_config(bundle, class_path, main_class, vm_args + ["-XX:SharedArchiveFile=app.jsa"])
    return os.path.getsize(os.path.join(bundle, "app.jsa"))


def make_bundler_bundle(build, jdk, bundle, jar_paths, main_class, vm_args, cds_run=None):
    """A bundle made by kelvo-bundle from the JDK (a jlinked runtime); with --cds when
    cds_run, the training arguments, is given. Returns the bundle's class path."""
    cmd = [os.path.join(ROOT, "scripts", "kelvo-bundle"), "--name", "kelvo",
           "--main-class", main_class, "--runtime", jdk, "--launcher",
           os.path.join(build, "kelvo"), "--output", bundle]
    for e in jar_paths:
        cmd += ["--jar", e]
    for a in vm_args:
        cmd += ["--vm-arg", a]
    if cds_run is not None:
        cmd += ["--cds", "--cds-run", " ".join(shlex.quote(a) for a in cds_run)]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        sys.exit(f"run-bench: kelvo-bundle failed:\n{p.stdout}")
    return ["lib/" + os.path.basename(e) for e in jar_paths]


# The kinds of the bundle comparison: the shipped bundle last.
BUNDLE_KINDS = ["bundle", "bundle + dynamic app.jsa", "bundle --cds"]


def bundle_bench(build, jdk, work, name, jar_paths, main_class, vm_args, app_args, pairs):
    """The bundles that kelvo-bundle makes against the JDK's own java -cp, on the same
    application with the same options: each round runs every kind, in an order that
    rotates, and a kind's speed-up is the median of its per-round ratios java / kind."""
    java = os.path.join(jdk, "bin", "java")
    plain = os.path.join(work, f"{name}-bundle")
    cp = make_bundler_bundle(build, jdk, plain, jar_paths, main_class, vm_args)
    # What --cds made before: a dynamic archive on the runtime's own one.
    dynamic = os.path.join(work, f"{name}-bundle-dynamic")
    shutil.copytree(plain, dynamic, symlinks=True)
    add_cds_archive(dynamic, app_args, cp, main_class, vm_args)
    shipped = os.path.join(work, f"{name}-bundle-cds")
    make_bundler_bundle(build, jdk, shipped, jar_paths, main_class, vm_args, app_args)
    bundles = {"bundle": plain, "bundle + dynamic app.jsa": dynamic, "bundle --cds": shipped}
    commands = {"java": [java, "-cp", ":".join(jar_paths)] + vm_args + [main_class] + app_args}
    for kind in BUNDLE_KINDS:
        commands[kind] = [os.path.join(bundles[kind], "kelvo")] + app_args
    log(f"launch: {name}, java and {len(BUNDLE_KINDS)} bundles, {pairs} rounds")
    outputs, runs = compare(commands, pairs, work)
    res = {"rounds": pairs, "java": summarize(runs, "java"), "kinds": {}}
    for kind in BUNDLE_KINDS:
        # The application may print where its runtime is; that is the one difference allowed.
        output = outputs[kind].replace(os.path.join(bundles[kind], "jre"), jdk)
        speedups = round_ratios(runs, "java", kind)
        res["kinds"][kind] = dict(summarize(runs, kind), round_speedups=speedups,
                                  speedup=roundstats.summary(speedups),
                                  same_output=output == outputs["java"],
                                  bundle_mib=tree_mib(bundles[kind]))
    res["archives_mib"] = {f: os.path.getsize(os.path.join(shipped, f)) / 2**20
                           for f in sorted(os.listdir(shipped)) if f.endswith(".jsa")}
    return res


def tree_mib(path):
    total = 0
    for root, _, names in os.walk(path):
        for n in names:
            p = os.path.join(root, n)
            if not os.path.islink(p):
                total += os.path.getsize(p)
    return total / 2**20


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

    home = maven_home(jdk)
    result["maven_home"] = home
    project = os.path.join(work, "maven-project")
    os.makedirs(project)
    layout = maven_layout(home, project)
    maven = os.path.join(work, "maven")
    cp, main_class, vm_args = make_maven_bundle(build, jdk, maven, layout)
    log(f"launch: Maven --version, {pairs} pairs")
    result["maven"] = compare_pair(
        "kelvo", [os.path.join(maven, "kelvo"), "--version"],
        "java", [java, "-cp", ":".join(cp)] + vm_args + [main_class, "--version"],
        pairs, maven)

    # The bundles of kelvo-bundle, with their own runtime, against java on the JDK.
    result["bundles"] = {
        "hello": bundle_bench(build, jdk, work, "hello", [os.path.join(hello, "app.jar")],
                              "Main", HELLO_VM_ARGS, [], pairs),
        "maven": bundle_bench(build, jdk, work, "maven", layout[0], layout[1], layout[2],
                              ["--version"], pairs),
    }
    return result


# ---------------------------------------------------------------------------
# Debian's programs bundled: the default --cds bundle against java -cp, the bundle run in
# its own directory and a jpackage image

FOP_JARS = [f"/usr/share/java/{name}.jar" for name in
            ("commons-io", "xml-apis", "batik-all", "commons-logging", "xmlgraphics-commons",
             "xml-apis-ext", "fontbox2", "fop")] + ["/usr/share/fop/fop-hyph.jar"]
HELLO_FO = """<?xml version="1.0"?>
<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format">
  <fo:layout-master-set>
    <fo:simple-page-master master-name="page"><fo:region-body/></fo:simple-page-master>
  </fo:layout-master-set>
  <fo:page-sequence master-reference="page">
    <fo:flow flow-name="xsl-region-body"><fo:block>Hello from a bundle</fo:block></fo:flow>
  </fo:page-sequence>
</fo:root>
"""
# The kinds of the programs' comparison; "java -cp" is what the others are measured against.
APP_KINDS = ["java -cp", "bundle", "bundle --cds", "bundle --cds, times lost",
             "bundle --cds, bundle mode", "jpackage"]


def debian_programs(work):
    """Debian's programs as their /usr/bin scripts start them: jars, main class, JVM
    options and the arguments of one small task, with its input written to work."""
    with open(os.path.join(work, "hello.js"), "w") as f:
        f.write("var s = 0; for (var i = 1; i <= 10; i++) s += i; print('sum ' + s);\n")
    with open(os.path.join(work, "hello.groovy"), "w") as f:
        f.write("println \"sum ${(1..10).sum()}\"\n")
    with open(os.path.join(work, "hello.fo"), "w") as f:
        f.write(HELLO_FO)
    groovy_lib = "/usr/share/groovy/lib"
    # The jars of groovy's lib/ that are there (some are links to other packages' jars).
    groovy = sorted(os.path.join(groovy_lib, n) for n in os.listdir(groovy_lib)
                    if n.endswith(".jar") and os.path.isfile(os.path.join(groovy_lib, n))) \
        if os.path.isdir(groovy_lib) else []
    programs = {
        "rhino": (["/usr/share/java/rhino.jar"], "org.mozilla.javascript.tools.shell.Main", [],
                  [os.path.join(work, "hello.js")]),
        "groovy": (groovy, "groovy.ui.GroovyMain", [], [os.path.join(work, "hello.groovy")]),
        "fop": (FOP_JARS, "org.apache.fop.cli.Main",
                ["-Djava.awt.headless=true",
                 "-Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.SimpleLog"],
                ["-q", "-fo", os.path.join(work, "hello.fo"), "-pdf", os.path.join(work, "hello.pdf")]),
        "h2": (["/usr/share/java/h2.jar"], "org.h2.tools.Shell", [],
               ["-url", "jdbc:h2:mem:bench", "-sql", "select 1"]),
    }
    missing = [j for jars, _, _, _ in programs.values() for j in jars or ["groovy"]
               if j == "groovy" or not os.path.isfile(j)]
    if missing:
        sys.exit("run-bench: install Debian's rhino, groovy, fop and libh2-java: "
                 f"{', '.join(missing)} missing")
    return programs


def make_jpackage_image(jdk, work, name, jars, main_class, vm_args):
    """A jpackage application image of the jars, or None when the JDK has no jpackage."""
    jpackage = os.path.join(jdk, "bin", "jpackage")
    if not os.access(jpackage, os.X_OK):
        return None
    inputs = os.path.join(work, f"{name}-jpackage-input")
    os.makedirs(inputs)
    for jar in jars:
        shutil.copy(jar, inputs)
    dest = os.path.join(work, f"{name}-jpackage")
    cmd = [jpackage, "--type", "app-image", "--name", name, "--input", inputs, "--main-jar",
           os.path.basename(jars[0]), "--main-class", main_class, "--dest", dest]
    for a in vm_args:
        cmd += ["--java-options", a]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        sys.exit(f"run-bench: jpackage failed:\n{p.stdout}")
    return os.path.join(dest, name)


def make_program_bundle(build, jdk, bundle, jars, main_class, vm_args, extra):
    cmd = [os.path.join(ROOT, "scripts", "kelvo-bundle"), "--name", "kelvo", "--quiet",
           "--main-class", main_class, "--runtime", jdk, "--launcher",
           os.path.join(build, "kelvo"), "--output", bundle] + extra
    for jar in jars:
        cmd += ["--jar", jar]
    for a in vm_args:
        cmd += ["--vm-arg", a]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        sys.exit(f"run-bench: kelvo-bundle failed:\n{p.stdout}")
    return bundle


def apps_bench(build, work, rounds):
    """Each of Debian's programs six ways, interleaved round by round: java -cp on
    Debian's jars, and bundles of the same jars without and with --cds (in the caller's
    directory, the default, also copied without the files' times, and in the bundle's),
    and a jpackage image. The bundles' and
    the image's commands run from a directory of their own, as a user's would."""
    jdk = cmake_cache(build).get("KELVO_JDK_HOME", "")
    java = os.path.join(jdk, "bin", "java")
    caller = os.path.join(work, "caller")
    os.makedirs(caller)
    result = {"rounds": rounds, "jdk": jdk, "programs": {}}
    for name, (jars, main_class, vm_args, args) in debian_programs(work).items():
        log(f"apps: bundling {name}")
        training = " ".join(shlex.quote(a) for a in args)
        bundles = {
            "bundle": make_program_bundle(build, jdk, os.path.join(work, f"{name}-bundle"),
                                          jars, main_class, vm_args, []),
            "bundle --cds": make_program_bundle(build, jdk, os.path.join(work, f"{name}-cds"),
                                                jars, main_class, vm_args,
                                                ["--cds", "--cds-run", training]),
            "bundle --cds, bundle mode": make_program_bundle(
                build, jdk, os.path.join(work, f"{name}-cds-bundle-mode"), jars, main_class,
                vm_args, ["--cds", "--cds-run", training, "--working-directory", "bundle"]),
        }
        # A copy that lost its files' times, as cp -r makes it: the JVM refuses app.jsa.
        lost = os.path.join(work, f"{name}-cds-times-lost")
        subprocess.run(["cp", "-r", bundles["bundle --cds"], lost], check=True)
        bundles["bundle --cds, times lost"] = lost
        commands = {"java -cp": [java, "-cp", ":".join(jars)] + vm_args + [main_class] + args}
        for kind in APP_KINDS:
            if kind in bundles:
                commands[kind] = [os.path.join(bundles[kind], "kelvo")] + args
        image = make_jpackage_image(jdk, work, name, jars, main_class, vm_args)
        if image is not None:
            commands["jpackage"] = [os.path.join(image, "bin", name)] + args
        log(f"apps: {name}, {len(commands)} kinds, {rounds} rounds")
        outputs, runs = compare(commands, rounds, caller)
        res = {"kinds": {}}
        # h2 prints how long its query took.
        outputs = {k: re.sub(r"\b[0-9]+ ms\b", "N ms", v) for k, v in outputs.items()}
        for kind in commands:
            speedups = round_ratios(runs, "java -cp", kind)
            res["kinds"][kind] = dict(summarize(runs, kind), round_speedups=speedups,
                                      speedup=roundstats.summary(speedups),
                                      same_output=outputs[kind] == outputs["java -cp"])
            if kind in bundles:
                res["kinds"][kind]["bundle_mib"] = tree_mib(bundles[kind])
            elif kind == "jpackage":
                res["kinds"][kind]["bundle_mib"] = tree_mib(image)
        res["archives_bytes"] = {
            kind: {f: os.path.getsize(os.path.join(bundles[kind], f))
                   for f in sorted(os.listdir(bundles[kind])) if f.endswith(".jsa")}
            for kind in ("bundle --cds", "bundle --cds, bundle mode")}
        result["programs"][name] = res
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build directory with the benchmarks")
    ap.add_argument("--quick", action="store_true", help="fewer rounds")
    ap.add_argument("--only", choices=["json", "startup", "launch", "apps"],
                    help="run one benchmark and keep the other results")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    results_path = os.path.join(build, "bench-results.json")

    results = {}
    if args.only and os.path.exists(results_path):
        with open(results_path) as f:
            results = json.load(f)
    results["machine"] = machine_info(build)
    work = tempfile.mkdtemp(prefix="kelvo-bench-")
    try:
        benches = {"json": lambda: json_bench(build, 5 if args.quick else 21,
                                              15 if args.quick else 40),
                   "startup": lambda: startup_bench(build, work, 15 if args.quick else 101),
                   "launch": lambda: launch_bench(build, work, 10 if args.quick else 25),
                   "apps": lambda: apps_bench(build, work, 5 if args.quick else 15)}
        for name, bench in benches.items():
            if args.only in (None, name):
                start = time.monotonic()
                results[name] = bench()
                results[name]["quick"] = args.quick
                results[name]["seconds"] = round(time.monotonic() - start, 1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(results_path, "w") as f:
        json.dump(results, f, indent=1)
    log(f"results in {results_path}")


if __name__ == "__main__":
    main()
