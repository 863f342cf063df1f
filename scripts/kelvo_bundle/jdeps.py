"""The modules a class path's jars need, by jdeps, which never stops the build for what
it cannot see: a modular jar whose own requirements are absent (jdeps would stop with a
FindException) is warned about once for each requirement and read as plain classes,
with the requirements of its descriptor that the JDK has; jdeps' notes, such as split
packages, are one summary line (each of them with --verbose). run_jdeps is the one
place jdeps runs, for a class path and for a module path alike."""
import os
import re
import tempfile
import zipfile

from . import emulation, inputs
from .runtime import MODULE_NAME
from .tools import VERBOSE, BundleError, failure, run

# "java.lang.module.FindException: Module java.activation not found, required by java.xml.bind"
FIND_EXCEPTION = re.compile(r"FindException: Module (\S+) not found, required by (\S+)")
DESCRIPTOR = re.compile(r"(?:META-INF/versions/[0-9]+/)?module-info\.class\Z")
SPLIT_NOTE = re.compile(r"split package: \S+ jrt:/(\S+) (.+)\Z")
# jdeps: "Warning: split package: PACKAGE jrt:/MODULE JAR". The runtime's module, not the
# jar, then supplies the package's classes (as with java -cp on a whole JDK), so the
# module must be in the runtime.
SPLIT_PACKAGE = re.compile(r"Warning: split package: \S+ jrt:/(\S+) ")


def parse_jdeps(output):
    """Reads what jdeps --print-module-deps prints: returns the modules it names (with
    those of split packages) and its warnings."""
    modules, warnings = [], []
    for line in output.splitlines():
        line = line.strip()
        if not line:
            continue
        names = line.split(",")
        if all(MODULE_NAME.match(n) for n in names):
            modules += names
            continue
        warnings.append(line[len("Warning: "):] if line.startswith("Warning: ") else line)
        split = SPLIT_PACKAGE.match(line)
        if split:
            modules.append(split.group(1))
    return tuple(dict.fromkeys(modules)), tuple(warnings)


def run_jdeps(report, jdk, inputs):
    """Runs the jdeps of the Jdk jdk on inputs (jars, or a module path and the modules to
    read of it) for the modules they need; returns the finished program."""
    if jdk.jdeps is None:
        raise BundleError(f"no bin/jdeps in {jdk.home} to find the modules the jars need: "
                          "give --modules")
    return run(report, [jdk.jdeps, "--print-module-deps", "--ignore-missing-deps",
                        "--multi-release", "base", *inputs], env=emulation.JAVA_TOOL_ENV)


def found_modules(report, result):
    """The modules a finished jdeps names; shows its notes, refuses a jdeps that failed."""
    modules, notes = parse_jdeps(result.stdout + result.stderr)
    if result.returncode != 0 or not modules:
        raise failure("jdeps", result)
    show_notes(report, notes)
    return modules


def show_notes(report, notes):
    """Shows jdeps' notes: each of them when verbose, else one line that sums them up."""
    if report.level >= VERBOSE or len(notes) <= 1:
        for note in notes:
            report.warn("jdeps: " + note)
        return
    splits = [SPLIT_NOTE.match(note) for note in notes]
    splits = [match for match in splits if match]
    parts = []
    if splits:
        modules = ", ".join(dict.fromkeys(m.group(1) for m in splits))
        jars = ", ".join(dict.fromkeys(os.path.basename(m.group(2)) for m in splits))
        parts.append(f"{len(splits)} split package{'s' if len(splits) != 1 else ''} (their "
                     f"classes come from the runtime's {modules}, not from {jars})")
    others = len(notes) - len(splits)
    if others:
        parts.append(f"{others} other note{'s' if others != 1 else ''}")
    report.warn("jdeps: " + " and ".join(parts) + "; --verbose shows each")


def descriptor_jars(jars):
    found = []
    for jar in jars:
        try:
            with inputs.open_jar(jar) as archive:
                if any(DESCRIPTOR.match(name) for name in archive.namelist()):
                    found.append(jar)
        except (zipfile.BadZipFile, OSError):
            raise BundleError(f"{jar} is not a jar file")
    return found


def describe(report, jdk, jar):
    """Returns the module name and the requirements in a modular jar's descriptor, as
    jar --describe-module prints them."""
    result = run(report, [jdk.need("jar"), "--describe-module", "--file", jar],
                 env=emulation.JAVA_TOOL_ENV)
    if result.returncode != 0 or not result.stdout.strip():
        raise failure("jar --describe-module", result)
    lines = result.stdout.splitlines()
    name = lines[0].split()[0].split("@")[0]
    requires = [line.split()[1] for line in lines[1:]
                if line.startswith("requires ") and len(line.split()) > 1
                and "static" not in line.split()[2:]]
    return name, requires


def plain_copy(jar, work):
    """A copy of a jar without its module descriptors, which jdeps reads as plain classes."""
    copy = os.path.join(work, f"{len(os.listdir(work))}-{os.path.basename(jar)}")
    with inputs.open_jar(jar) as source, zipfile.ZipFile(copy, "w") as target:
        for entry in source.infolist():
            if not DESCRIPTOR.match(entry.filename):
                target.writestr(entry, inputs.read_entry(source, entry.filename))
    return copy


def class_path_modules(report, jdk, jars):
    """Returns the runtime's modules that the jars of a class path need, by the jdeps of
    the Jdk jdk, and shows its notes."""
    plain, wanted, described = {}, [], None
    with tempfile.TemporaryDirectory(prefix="kelvo-bundle-jdeps-") as work:
        while True:
            result = run_jdeps(report, jdk, [plain.get(j, j) for j in jars])
            missing = FIND_EXCEPTION.search(result.stdout + result.stderr)
            if result.returncode == 0 or missing is None:
                break
            required, module = missing.groups()
            if described is None:
                described = {jar: describe(report, jdk, jar) for jar in descriptor_jars(jars)}
            jar = next((j for j, (name, _) in described.items()
                        if name == module and j not in plain), None)
            if jar is None:
                raise failure("jdeps", result)
            report.warn(f"module {module} ({jar}) requires module {required}, which neither "
                        f"the jars nor the JDK have: its classes that use {required} will fail")
            plain[jar] = plain_copy(jar, work)
            wanted += [m for m in described[jar][1]
                       if os.path.isfile(os.path.join(jdk.home, "jmods", m + ".jmod"))]
    return tuple(dict.fromkeys(found_modules(report, result) + tuple(wanted)))
