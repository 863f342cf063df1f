"""Java runtimes: where their JVM library lies, which modules they hold and which the
jars need, and making the bundle's runtime by jlink (for this machine or for the other
target, from its JDK's jmods/) or by copying one."""
import os
import re
import shutil

from . import emulation, inputs
from .tools import BundleError, failure, last_line, output_of, run

# The launcher opens this path; the JVM finds its home from the library's real path.
LAUNCHER_JVM_PATH = os.path.join("lib", "amd64", "server", "libjvm.so")
JVM_LIBRARY_PLACES = [
    os.path.join("lib", "server", "libjvm.so"),             # Java 9 and later
    os.path.join("lib", "amd64", "server", "libjvm.so"),    # Java 8 x86-64, or already shaped
    os.path.join("lib", "aarch64", "server", "libjvm.so"),  # Java 8 aarch64
]
MODULE_NAME = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*(?:\.[A-Za-z_$][A-Za-z0-9_$]*)*\Z")


def find_jvm_library(runtime):
    """Returns the home below a runtime directory and the JVM library's place in it, or
    None."""
    for home in (runtime, os.path.join(runtime, "jre")):
        for place in JVM_LIBRARY_PLACES:
            if os.path.isfile(os.path.join(home, place)):
                return home, place
    return None


def java_version(jdk):
    """Returns the numbers of JAVA_VERSION in a JDK's release file (at least two), or None."""
    match = re.search(r'^JAVA_VERSION="(\d+(?:\.\d+)*)', release_text(jdk), re.MULTILINE)
    if match is None:
        return None
    numbers = [int(n) for n in match.group(1).split(".")]
    return tuple(numbers + [0] * (2 - len(numbers)))


def version_text(version):
    return "an unknown version" if version is None else ".".join(map(str, version[:2]))


def release_text(home):
    """The text of a runtime's release file, "" when there is none; one that cannot be
    read (no regular file, too large) raises InputError."""
    path = os.path.join(home, "release")
    if not os.path.lexists(path):
        return ""
    return inputs.read_input(path).decode("utf-8", "replace")


def release_modules(text):
    """Returns the modules that a release file's MODULES names, or None when it names none."""
    match = re.search(r'^MODULES="([^"]*)"', text, re.MULTILINE)
    return tuple(match.group(1).split()) if match else None


def runtime_modules(report, host, target, home):
    """Returns the modules a runtime holds (its release file's MODULES, else what its java
    lists), or None when neither tells."""
    modules = release_modules(release_text(home))
    if modules is not None:
        return modules
    java = os.path.join(home, "bin", "java")
    if not os.access(java, os.X_OK) or emulation.target_emulator(host, target) is None:
        return None
    result = emulation.run_on_target(report, host, target, [java, "--list-modules"], home)
    if result.returncode != 0:
        return None
    return tuple(line.split("@")[0] for line in result.stdout.split())


def jmods_missing(jdk, modules):
    """The modules that a JDK has no jmods/NAME.jmod for."""
    return [m for m in modules if not os.path.isfile(os.path.join(jdk, "jmods", m + ".jmod"))]


def run_jlink(report, command):
    result = run(report, command, env=emulation.JAVA_TOOL_ENV)
    if result.returncode != 0:
        raise failure("jlink", result)


def make_runtime(report, host, runtime, target, jre):
    """Makes the bundle's runtime in jre as the plan's runtime part says, and links
    jre/lib/amd64/server/libjvm.so to its JVM library."""
    if runtime.method == "jlink":
        report.step(f"linking the runtime: {', '.join(runtime.modules)}")
        # The runtime's own class-data archive: without it the JVM loads every core class
        # from the module image at each start.
        run_jlink(report, [runtime.jlink_jdk.jlink,
                           *module_path_options(runtime, os.path.join(runtime.jlink_jdk.home, "jmods")),
                           "--add-modules", ",".join(runtime.modules), "--output", jre,
                           "--strip-debug", "--no-header-files", "--no-man-pages",
                           *(["--generate-cds-archive"] if runtime.base_archive else [])])
    elif runtime.method == "cross-jlink":
        report.step(f"linking the runtime for {target}: {', '.join(runtime.modules)}")
        link_cross_runtime(report, host, runtime, target, jre)
    else:
        report.step(f"copying the runtime {runtime.home}")
        copy_runtime(runtime.home, jre)
    found = find_jvm_library(jre)
    if found is None or found[0] != jre:
        raise BundleError(f"the runtime made in {jre} has no JVM library")
    place = found[1]
    link = os.path.join(jre, LAUNCHER_JVM_PATH)
    if place != LAUNCHER_JVM_PATH and not os.path.lexists(link):
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(os.path.relpath(os.path.join(jre, place), os.path.dirname(link)), link)


def module_path_options(runtime, jmods):
    """jlink's --module-path: the application's modules (when it links them), then the
    JDK's."""
    if not runtime.module_path and runtime.method == "jlink":
        return []
    return ["--module-path", os.pathsep.join(runtime.module_path + (jmods,))]


def link_cross_runtime(report, host, runtime, target, jre):
    """Links the target JDK's modules with the host's jlink."""
    # The host's --strip-debug would run the host's objcopy on the target's libraries,
    # and --generate-cds-archive would run the target's java: both are done apart.
    run_jlink(report, [runtime.jlink_jdk.jlink,
                       *module_path_options(runtime, os.path.join(runtime.source, "jmods")),
                       "--add-modules", ",".join(runtime.modules), "--output", jre,
                       "--strip-java-debug-attributes", "--no-header-files", "--no-man-pages"])
    strip = host.strip(target)
    if strip is not None:
        libraries = [os.path.join(top, name) for top, _, names in os.walk(jre) for name in names
                     if name.endswith(".so") and not os.path.islink(os.path.join(top, name))]
        result = run(report, [strip, "--strip-debug", *libraries])
        if result.returncode != 0:
            raise failure(strip, result)
    # What jlink's --generate-cds-archive makes: the archives for heaps with and without
    # compressed object pointers.
    if runtime.base_archive and emulation.target_emulator(host, target) is not None:
        dump_base_archive(report, host, target, runtime.source, jre, [[], ["-XX:-UseCompressedOops"]])


def dump_base_archive(report, host, target, source, jre, variants=([],)):
    """Makes the runtime's own class-data archive with its java, once for each list of
    options in variants."""
    java = os.path.join(jre, "bin", "java")
    if not os.access(java, os.X_OK):
        raise BundleError("--cds needs the runtime's bin/java to make its class-data archive")
    for options in variants:
        report.step("dumping the runtime's class-data archive"
                    + (f" ({' '.join(options)})" if options else ""))
        result = emulation.run_on_target(report, host, target, [java, *options, "-Xshare:dump"],
                                         source)
        if result.returncode != 0 or find_base_archive(jre) is None:
            raise BundleError(f"the runtime's class-data archive could not be made: "
                              f"{last_line(result)}", output_of(result))


def find_base_archive(jre):
    """Returns the runtime's own class-data archive beside its JVM library, or None."""
    for place in JVM_LIBRARY_PLACES:
        archive = os.path.join(jre, os.path.dirname(place), "classes.jsa")
        if os.path.isfile(archive):
            return archive
    return None


def copy_runtime(source, target):
    """Copies a runtime so that the copy points nowhere outside itself.

    A link within the runtime stays a relative link (the JVM finds its home from its
    library's real path, so jre/lib/amd64/server/libjvm.so must stay one); a link out of
    it (a distribution package's links into /etc) is replaced by what it points to; a
    link to nothing (into a package that is not installed) is left out.
    """
    root = os.path.realpath(source)

    def inside(path):
        return path == root or path.startswith(root + os.sep)

    def copy(source_dir, target_dir, position):
        os.mkdir(target_dir)
        for entry in sorted(os.scandir(source_dir), key=lambda e: e.name):
            source_path = entry.path
            target_path = os.path.join(target_dir, entry.name)
            entry_position = os.path.join(position, entry.name)
            if entry.is_symlink():
                resolved = os.path.realpath(source_path)
                if not os.path.exists(resolved):
                    continue
                if inside(resolved):
                    destination = os.path.join(target, os.path.relpath(resolved, root))
                    os.symlink(os.path.relpath(destination, os.path.dirname(
                        os.path.join(target, entry_position))), target_path)
                    continue
            if os.path.isdir(source_path):
                copy(source_path, target_path, entry_position)
            else:
                shutil.copy2(source_path, target_path)

    copy(root, target, "")


def try_vm_args(report, host, target, vm_args, bundle, source):
    """Starts the bundle's runtime with the JVM options, unknown ones refused, and
    refuses the options with the JVM's own message when it does not start."""
    if not vm_args:
        return
    java = os.path.join(bundle, "jre", "bin", "java")
    missing = emulation.missing_emulator(host, target)
    if not os.access(java, os.X_OK) or missing is not None:
        report.warn("the JVM options are not tried: "
                    + ("the runtime has no bin/java" if missing is None else f"that needs {missing}"))
        return
    report.step("trying the JVM options")
    # The launcher asks the JVM to ignore options it does not know; here they are refused,
    # unless the options themselves turn that back on.
    result = emulation.run_on_target(
        report, host, target, [java, "-XX:-IgnoreUnrecognizedVMOptions", *vm_args, "-version"],
        source, cwd=bundle)
    if result.returncode != 0:
        raise BundleError(f"the runtime refuses the JVM options: {jvm_complaint(result)}",
                          output_of(result))


# What the java launcher adds around the JVM's own message when the JVM does not start.
JAVA_LAUNCHER_NOISE = ("Error occurred during initialization of VM",
                       "Error: Could not create the Java Virtual Machine.",
                       "Error: A fatal exception has occurred. Program will exit.")


def jvm_complaint(result):
    """The JVM's own message in the output of a java that did not start."""
    for line in (result.stderr + result.stdout).splitlines():
        # "Did you mean ...?" follows an unknown option on the same line as the launcher's
        # error, for want of a newline.
        line = line.split("Error: Could not create")[0].strip()
        if line and line not in JAVA_LAUNCHER_NOISE:
            return line
    return f"status {result.returncode}"
