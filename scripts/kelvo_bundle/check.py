"""The check of a finished bundle (kelvo-bundle --check DIR, whose command line is
check_cli's, and every build): reads the bundle the way the launcher will and lists every
problem it finds, one line each, named by the bundle's own relative paths.

What the launcher reads: config.json, the class path with its argument files, the main
class of each launcher (on the class path, or on the module path that vmArgs names),
jre/lib/amd64/server/libjvm.so and the runtime behind it. What a launcher makes of
config.json comes from kelvo-json --launch, the launcher's own code: no rule of the
launcher is written here a second time."""
import errno
import json
import os
import tempfile
import time
import zipfile

from . import classfile, classpath, elf, inputs, jdeps, modular, runtime
from .config import APPDIR, ARCHIVED_CLASS_PATH, expand_appdir
from .host import find_kelvo_json
from .manifest import main_attributes
from .targets import TARGETS, machine_name
from .tools import QUIET, BundleError, Reporter, run

CONFIG = "config.json"
# A launcher name that no entry of "launchers" serves: no file name holds a '/'.
TOP_LEVEL = "/"
# Options that only the java command takes as two words; the JVM ignores both.
TWO_WORD_OPTIONS = {"--module-path", "-p", "--upgrade-module-path", "--add-modules",
                    "--limit-modules", "--add-opens", "--add-exports", "--add-reads",
                    "--patch-module", "--module", "-m"}
CLASS_PATH_OPTIONS = {"-cp", "-classpath", "--class-path"}
SHARED_ARCHIVE = "-XX:SharedArchiveFile="
MODULE_PATH = "--module-path="
# Where the JVM library lies in a runtime of Java 9 or later, which the launcher's path
# must link to: the JVM takes its home from the library's real place.
MODERN_JVM_LIBRARY = os.path.join("jre", "lib", "server", "libjvm.so")
LAUNCHER_JVM_LIBRARY = os.path.join("jre", runtime.LAUNCHER_JVM_PATH)
# The runtime's classes, in one file.
RUNTIME_IMAGE = os.path.join("jre", "lib", "modules")

def entry_error(name, entry):
    """The launcher's error for an entry of "launchers" (its members as a dict) under the
    launcher name, or None when the launcher takes it: what kelvo-json --launch says of a
    configuration that holds only that entry."""
    parser = find_kelvo_json()
    if parser is None:
        raise BundleError(f"launcher {name} cannot be read as the launcher reads it: no "
                          "kelvo-json for this machine beside kelvo-bundle or on PATH")
    config = {"classPath": [], "mainClass": "M", "launchers": {name: entry}}
    with tempfile.TemporaryDirectory(prefix="kelvo-bundle-entry-") as directory:
        with open(os.path.join(directory, CONFIG), "w", encoding="utf-8") as f:
            json.dump(config, f)
        result = run(Reporter(QUIET), [parser, "--launch", ".", name], cwd=directory)
    if result.returncode == 0:
        return None
    if result.returncode != 1:
        raise BundleError(f"kelvo-json --launch failed with status {result.returncode}: "
                          f"{result.stderr.strip()}")
    return " ".join(result.stderr.splitlines())


class Checker:
    """Collects the problems of one bundle."""

    def __init__(self, bundle, report, host):
        self.bundle = bundle
        self.report = report
        self.host = host
        self.problems = []
        self.runtime_classes = None  # class name: module, read from the runtime once
        self.module_path = []  # the jars of the module paths in vmArgs, relative to the bundle
        self.parser = None  # the kelvo-json that reads config.json as the launcher does
        self.launches = {}  # launcher name: what kelvo-json --launch says of it
        self.runtime_broken = False  # a problem of the runtime itself was found

    def problem(self, text):
        self.problems.append(text)

    def path(self, relative):
        return os.path.join(self.bundle, relative)


def bundle_problems(bundle, report, host, jdk=None, modules=None):
    """Returns the problems of the bundle in bundle, one line each. modules, when given,
    are the modules the jars need (else the jdeps of the Jdk jdk finds them, when there
    is one)."""
    c = Checker(bundle, report, host)
    launchers = find_launchers(c)
    machine = launcher_machine(c, launchers)
    feature = check_jvm_files(c, machine)
    config = read_config(c)
    if config is not None:
        top = launch_of(c, TOP_LEVEL)
        mains = check_config(c, config, launchers, top)
        entries = class_path_of(c, config, top)
        check_archived_class_path(c, config, entries)
        entries += [jar for jar in c.module_path if jar not in entries]
        check_mains(c, mains, entries, feature, jdk)
        check_class_versions(c, entries, feature)
        for entry in entries:
            if entry.endswith(".jar") and os.path.isfile(c.path(entry)):
                c.problems += classpath.outside_names(c.bundle, entry)
        check_modules(c, [e for e in entries if e not in c.module_path], machine, jdk, modules)
    return c.problems


def find_launchers(c):
    """The launchers of the bundle: the ELF executables directly in it, by name, each with
    whether it is a symbolic link."""
    found = {}
    for entry in sorted(os.scandir(c.bundle), key=lambda e: e.name):
        try:
            os.stat(entry.path)
        except OSError as error:
            if error.errno == errno.ELOOP and entry.name != CONFIG:  # read_config says so
                c.problem(f"{entry.name} is a symbolic link in a loop: {error.strerror}")
            continue
        if entry.is_file() and os.access(entry.path, os.X_OK) and \
                elf.file_machine(entry.path) is not None:
            found[entry.name] = entry.is_symlink()
    if not found:
        c.problem("no launcher: the bundle holds no executable ELF file")
    return found


def launcher_machine(c, launchers):
    machines = {}
    for name, link in launchers.items():
        machines.setdefault(elf.file_machine(c.path(name)), []).append(name)
    if len(machines) > 1:
        c.problem("the launchers are for different processors: " + "; ".join(
            f"{', '.join(names)} for {machine_name(m)}" for m, names in sorted(machines.items())))
    return next(iter(machines), None)


def check_jvm_files(c, machine):
    """Checks the JVM library the launcher opens and the runtime's other ELF files against
    the launcher's processor; returns the runtime's Java feature release, or None."""
    library = c.path(LAUNCHER_JVM_LIBRARY)
    if not os.path.lexists(library):
        c.problem(f"{LAUNCHER_JVM_LIBRARY} is missing: the launcher opens it"
                  + (" (link it to ../../server/libjvm.so)"
                     if os.path.isfile(c.path(MODERN_JVM_LIBRARY)) else ""))
    elif not os.path.exists(library):
        c.problem(f"{LAUNCHER_JVM_LIBRARY} is a link to {os.readlink(library)}, which does "
                  "not exist")
    else:
        real = os.path.realpath(library)
        root = os.path.realpath(c.bundle)
        if not real.startswith(root + os.sep):
            c.problem(f"{LAUNCHER_JVM_LIBRARY} leads out of the bundle, to {real}: a moved or "
                      "copied bundle loses it")
        elif os.path.isfile(c.path(MODERN_JVM_LIBRARY)) and \
                real != os.path.realpath(c.path(MODERN_JVM_LIBRARY)):
            c.problem(f"{LAUNCHER_JVM_LIBRARY} is not a link to jre/lib/server/libjvm.so: the "
                      "JVM takes its home from its library's real place and would not find "
                      "its modules")
        found = elf.file_machine(library)
        if found is None:
            c.problem(f"{LAUNCHER_JVM_LIBRARY} is not an ELF file")
        elif machine is not None and found != machine:
            c.problem(f"{LAUNCHER_JVM_LIBRARY} is for {machine_name(found)}, the launcher for "
                      f"{machine_name(machine)}")
    if machine is not None:
        others = []
        real_library = os.path.realpath(library)
        for top, dirs, names in os.walk(c.path("jre")):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.islink(path) or os.path.realpath(path) == real_library:
                    continue
                found = elf.file_machine(path)
                if found is not None and found != machine:
                    others.append((os.path.relpath(path, c.bundle), found))
        if others:
            c.problem(f"the runtime holds {len(others)} ELF file{'s' if len(others) > 1 else ''} "
                      f"for {machine_name(others[0][1])}, the launcher is for "
                      f"{machine_name(machine)}: {others[0][0]}"
                      + (" and others" if len(others) > 1 else ""))
    if os.path.isdir(c.path("jre")) and not runtime_image_present(c):
        return None
    try:
        version = runtime.java_version(c.path("jre"))
    except inputs.InputError as error:
        c.problem(f"jre/release cannot be read: {error.reason}")
        return None
    if version is None:
        if os.path.isdir(c.path("jre")):
            c.report.warn("the class file versions are not checked: jre/release names no "
                          "JAVA_VERSION")
        else:
            c.problem("jre is missing: the bundle has no runtime")
        return None
    return version[1] if version[0] == 1 else version[0]


def runtime_image_present(c):
    """Whether the runtime holds its class image, jre/lib/modules, without which no JVM
    starts; a problem when not (and the main classes are then not looked for in it)."""
    image = c.path(RUNTIME_IMAGE)
    if not os.path.lexists(image):
        c.problem(f"{RUNTIME_IMAGE} is missing: the runtime is broken, no JVM starts without "
                  "its classes")
    elif regular_file(c, RUNTIME_IMAGE, RUNTIME_IMAGE):
        return True
    c.runtime_broken = True
    return False


def read_config(c):
    """Returns config.json as the launcher's parser reads it, or None after a problem."""
    c.parser = c.host.kelvo_json
    if c.parser is None:
        raise BundleError(f"{CONFIG} cannot be read as the launcher reads it: no kelvo-json "
                          "for this machine beside kelvo-bundle or on PATH")
    # kelvo-json reads config.json and its argument files as the launcher does, but would
    # wait on a FIFO: each is first opened here, and taken only when it is a regular file.
    try:
        inputs.open_input(c.path(CONFIG)).close()
    except inputs.InputError as error:
        c.problem(f"{CONFIG}: cannot be read: {error.reason}")
        return None
    result = run(c.report, [c.parser, CONFIG], cwd=c.bundle)
    unread = f"kelvo-json: cannot read {CONFIG}: "
    if result.returncode == 2 and result.stderr.startswith(unread):
        c.problem(f"{CONFIG}: cannot be read: {result.stderr.strip()[len(unread):]}")
        return None
    if result.returncode == 0:
        try:
            config = json.loads(result.stdout)
        except RecursionError:
            c.problem(f"{CONFIG}: nested too deeply to be checked")
            return None
        if not argument_files_readable(c, config):
            return None
    error = launch_of(c, TOP_LEVEL).get("error", [""])
    if error[-1].startswith("Error: failed to load configuration"):
        # The system's reason, or the parser's position, is on the line before.
        c.problem(error[0])
        return None
    if error[-1].startswith(("Error: config root", "Error: configuration file")):
        c.problem(f"{CONFIG}: the launcher stops with: {error[-1]}")
        return None
    if result.returncode != 0:
        raise BundleError(f"kelvo-json failed with status {result.returncode}: "
                          f"{result.stderr.strip()}")
    return config


def launch_of(c, name):
    """What the launcher named name would start, as kelvo-json --launch gives it: a dict of
    the launch, or {"error": its error lines} (warnings left out)."""
    if name not in c.launches:
        result = run(c.report, [c.parser, "--launch", ".", name], cwd=c.bundle)
        if result.returncode == 0:
            c.launches[name] = json.loads(result.stdout)
        elif result.returncode == 1:
            lines = [line for line in result.stderr.splitlines()
                     if not line.startswith("Warning: ")]
            c.launches[name] = {"error": lines}
        else:
            raise BundleError(f"kelvo-json --launch failed with status {result.returncode}: "
                              f"{result.stderr.strip()}")
    return c.launches[name]


def launch_problem(c, launch, where, top):
    """Reports the launcher's error for a launch, unless the top level's already says it."""
    error = launch.get("error")
    if error and (launch is top or error != top.get("error")):
        c.problem(f"{CONFIG}: {where}the launcher stops with: {' '.join(error)}")
    return error is None


def check_config(c, config, launchers, top):
    """Checks what each launcher makes of the configuration; returns the main classes to
    look for, each with the entry that names it."""
    ok = launch_problem(c, top, "", top)
    duplicated = list(top.get("duplicatedKeys", []))
    mains = [(top["mainClass"], "")] if ok else []
    caller = ok and top["workingDirectory"] == "caller"
    if "vmArgs" in config and not isinstance(config["vmArgs"], list):
        c.problem(f"{CONFIG}: 'vmArgs' is not an array: the launcher ignores it")
    if ok:
        check_vm_args(c, top["vmArgs"], "", caller)
    entries = config.get("launchers")
    if not isinstance(entries, dict):
        report_duplicates(c, duplicated)
        return mains
    for name, entry in entries.items():
        where = f"launchers.{name}: "
        if name not in launchers:
            c.problem(f"{CONFIG}: {where}no launcher of that name in the bundle")
        elif launchers[name]:
            c.problem(f"{CONFIG}: {where}{name} is a symbolic link, so it runs under the name "
                      "of its target and never with this entry: make it a hard link or a copy")
        if isinstance(entry, dict) and "classPath" in entry:
            c.problem(f"{CONFIG}: {where}'classPath' is not read here: every launcher takes the "
                      "top level's")
        launch = launch_of(c, name)
        if not launch_problem(c, launch, where, top):
            continue
        duplicated += [key for key in launch["duplicatedKeys"] if key not in duplicated]
        if "mainClass" in entry:
            mains.append((launch["mainClass"], where))
        # The entry's options, or the top level's when it runs them in another directory.
        entry_caller = launch["workingDirectory"] == "caller"
        if "vmArgs" in entry or entry_caller != caller:
            check_vm_args(c, launch["vmArgs"], where, entry_caller)
    report_duplicates(c, duplicated)
    return mains


def report_duplicates(c, keys):
    for key in keys:
        c.problem(f"{CONFIG}: {key} is given more than once: the launcher takes the first")


def java_only_form(arg):
    """Says why a JVM option is one that only the java command takes, which does nothing
    in a bundle, and whether the next element goes with it; None for any other option."""
    if arg.startswith("@"):
        return "an argument file, which only the java command reads; the JVM ignores it", False
    if arg in TWO_WORD_OPTIONS:
        return (f"an option of two words, which only the java command takes; the JVM ignores "
                f"both: write {arg}=VALUE in one element"), True
    if arg in CLASS_PATH_OPTIONS:
        return ("the JVM ignores it and the word after it: the class path belongs in "
                "'classPath'"), True
    return None


def refuse_java_only_forms(vm_args, what):
    """Refuses, before anything is made, a JVM option that would do nothing in the bundle."""
    skip = False
    for arg in vm_args:
        form = None if skip else java_only_form(arg)
        skip = False
        if form is not None:
            raise BundleError(f"{what} {arg}: {form[0]}")


def check_vm_args(c, vm_args, where, caller):
    """Finds the JVM options that do nothing in a bundle and the archives and module path
    entries it cannot find; adds the module path's jars to c.module_path."""
    if not isinstance(vm_args, list):
        return
    prefix = f"{CONFIG}: {where}'vmArgs' element"
    skip = False
    for i, arg in enumerate(vm_args):
        if skip or not isinstance(arg, str):
            skip = False
            continue
        form = java_only_form(arg)
        if form is not None:
            why, skip = form
            c.problem(f"{prefix} {i}, {arg}: {why}")
        elif arg.startswith(SHARED_ARCHIVE):
            value = arg[len(SHARED_ARCHIVE):]
            for written in value.split(":"):
                archive = expand_appdir(written, os.path.realpath(c.bundle))
                # The program's directory is the caller's: relative names are looked up there.
                if caller and not os.path.isabs(archive):
                    c.problem(f"{prefix} {i}: the archive {archive} is relative, so looked for in "
                              f"the caller's directory: write {APPDIR}/{archive}")
                elif not os.path.isfile(c.path(archive)):
                    c.problem(f"{prefix} {i}: the archive {in_bundle(c, written)} does not exist: "
                              "the JVM starts without it")
        elif arg.startswith(MODULE_PATH):
            check_module_path(c, arg[len(MODULE_PATH):], f"{prefix} {i}", caller)


def in_bundle(c, written):
    """A path of vmArgs as a problem names it: below $APPDIR (which kelvo-json --launch has
    replaced by the bundle's real path) by its path in the bundle, any other as written."""
    root = os.path.realpath(c.bundle) + os.sep
    for prefix in (APPDIR + "/", root):
        if written.startswith(prefix):
            return written[len(prefix):]
    return written


def check_module_path(c, value, where, caller):
    """Checks the entries of a --module-path= option: directories of jars, or jars."""
    root = os.path.realpath(c.bundle)
    for written in value.split(":"):
        entry = expand_appdir(written, root)
        if not entry:
            continue
        if caller and not os.path.isabs(entry):
            c.problem(f"{where}: the module path entry {entry} is relative, so looked for in "
                      f"the caller's directory: write {APPDIR}/{entry}")
            continue
        path = c.path(entry)
        shown = in_bundle(c, written)
        if os.path.isdir(path):
            jars = [os.path.join(path, name) for name in sorted(os.listdir(path))
                    if name.endswith(".jar") and os.path.isfile(os.path.join(path, name))]
        elif os.path.isfile(path):
            jars = [path]
        else:
            c.problem(f"{where}: the module path entry {shown} does not exist")
            continue
        for jar in jars:
            relative = os.path.relpath(jar, root)
            if relative not in c.module_path:
                c.module_path.append(relative)


def class_path_of(c, config, top):
    """The class path entries as the launcher makes them, argument files expanded, each
    named by the element or argument files it comes from; reports missing files and
    wildcards."""
    listed = config.get("classPath") if isinstance(config, dict) else None
    if "error" in top or not isinstance(listed, list):
        return []
    entries = list(top["classPath"])
    named = []  # (entry, where)
    at, files = 0, []
    for i, element in enumerate(listed):
        if not element.endswith(".txt"):
            # What comes before it, since the last element, is the argument files'.
            found = entries.index(element, at) if element in entries[at:] else at
            named += [(e, files) for e in entries[at:found]]
            named.append((element, f"{CONFIG}: 'classPath' element {i}"))
            at, files = found + 1, []
            continue
        files.append(element)
        if not os.path.isfile(c.path(element)):
            named.append((f"{CONFIG}: 'classPath' element {i}, the argument file {element}, "
                          + ("does not exist" if not os.path.lexists(c.path(element))
                             else "cannot be read"), None))
    named += [(e, files) for e in entries[at:]]
    present = []
    for entry, where in named:
        if where is None:
            c.problem(entry)
            continue
        name = where if isinstance(where, str) else f"{', '.join(where) or 'an argument file'}: entry"
        if os.path.basename(entry) == "*":
            c.problem(f"{name}, {entry}: a wildcard, which only the java command expands; the "
                      "JVM looks for a file named '*': list the jars")
        elif not os.path.exists(c.path(entry)):
            c.problem(f"{name}, {entry}, does not exist"
                      + (": a symbolic link that leads nowhere or in a loop"
                         if os.path.lexists(c.path(entry)) else ""))
        elif not os.path.isdir(c.path(entry)) and not regular_file(c, f"{name}, {entry},", entry):
            continue
        else:
            present.append(entry)
    return present


def regular_file(c, where, entry):
    """Whether a file of the bundle can be read (a regular file); a problem when not."""
    try:
        inputs.open_input(c.path(entry)).close()
        return True
    except inputs.InputError as error:
        c.problem(f"{where} cannot be read: {error.reason}")
        return False


def argument_files_readable(c, config):
    """Whether every argument file that 'classPath' names, and that exists, is a regular
    file (what kelvo-json may read without waiting); a problem for each one that is not."""
    listed = config.get("classPath") if isinstance(config, dict) else None
    readable = True
    for i, element in enumerate(listed if isinstance(listed, list) else []):
        if isinstance(element, str) and element.endswith(".txt") and \
                os.path.lexists(c.path(element)):
            readable &= regular_file(
                c, f"{CONFIG}: 'classPath' element {i}, the argument file {element},", element)
    return readable


def runtime_feature_entries(archive, feature):
    """The class entries a jar gives a runtime of the feature release: of a multi-release
    jar the newest versioned one that the runtime takes, by name, else the plain one."""
    names = archive.namelist()
    chosen = {}
    multi = False
    if "META-INF/MANIFEST.MF" in names:
        try:
            text = inputs.read_entry(archive, "META-INF/MANIFEST.MF").decode("utf-8", "replace")
            multi = main_attributes(text).get("multi-release", "").lower() == "true"
        except (zipfile.BadZipFile, OSError):
            multi = False
    for name in names:
        if not name.endswith(".class"):
            continue
        release = 0
        plain = name
        if name.startswith("META-INF/versions/"):
            if not multi:
                continue
            number, _, plain = name[len("META-INF/versions/"):].partition("/")
            if not number.isdigit() or (feature is not None and int(number) > feature):
                continue
            release = int(number)
        elif name.startswith("META-INF/"):
            continue
        # module-info.class is read as a module descriptor, not loaded as a class.
        if plain == "module-info.class":
            continue
        if plain not in chosen or chosen[plain][0] < release:
            chosen[plain] = (release, name)
    return {plain: name for plain, (_, name) in chosen.items()}


def class_files(c, entry, feature):
    """Yields (class entry name, reader of its bytes) for every class of a class path entry."""
    path = c.path(entry)
    if os.path.isdir(path):
        for top, dirs, names in os.walk(path):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(".class") and name != "module-info.class":
                    full = os.path.join(top, name)
                    yield os.path.relpath(full, path), full
        return
    try:
        jar = inputs.open_jar(path)
        archive = jar.__enter__()
    except (zipfile.BadZipFile, OSError, inputs.InputError):
        c.problem(f"class path entry {entry} is neither a directory nor a jar file")
        return
    try:
        for plain, name in sorted(runtime_feature_entries(archive, feature).items()):
            yield plain, (archive, name)
    finally:
        jar.__exit__(None, None, None)


def read_entry(source, size=inputs.LIMIT):
    """The first size bytes of a class file: an entry of an open jar, or a file."""
    if isinstance(source, tuple):
        if size < inputs.LIMIT:
            return inputs.entry_start(*source, size)
        return inputs.read_entry(*source)
    try:
        with inputs.open_input(source) as f:
            return f.read(size)
    except inputs.InputError as error:
        raise OSError(error.reason)


def check_class_versions(c, entries, feature):
    """One line for each class path entry that holds class files newer than the runtime."""
    if feature is None:
        return
    newest = classfile.highest_major(feature)
    for entry in entries:
        newer = []
        try:
            for name, source in class_files(c, entry, feature):
                try:
                    major, minor = classfile.version(read_entry(source, 8))
                except classfile.ClassFormatError:
                    continue
                if major > newest:
                    newer.append((major, name))
        except (zipfile.BadZipFile, OSError, EOFError) as error:
            c.problem(f"class path entry {entry} cannot be read: {error}")
            continue
        if newer:
            major = max(m for m, _ in newer)
            c.problem(f"{entry}: {len(newer)} class file{'s' if len(newer) > 1 else ''} for "
                      f"Java {classfile.java_release(major)} (version {major}), newer than the "
                      f"runtime's Java {feature} loads: {newer[0][1]}"
                      + (" and others" if len(newer) > 1 else ""))


def find_class(c, entries, name, feature):
    """Returns (entry, class bytes) of the first class path entry that holds the class
    (name with '/'), or None."""
    wanted = name + ".class"
    for entry in entries:
        path = c.path(entry)
        if os.path.isdir(path):
            file = os.path.join(path, wanted)
            if os.path.isfile(file):
                return entry, read_entry(file)
            continue
        try:
            with inputs.open_jar(path) as archive:
                chosen = runtime_feature_entries(archive, feature).get(wanted)
                if chosen is not None:
                    return entry, read_entry((archive, chosen))
        except (zipfile.BadZipFile, OSError, EOFError, inputs.InputError):
            continue
    return None


def runtime_module_of(c, jdk, name):
    """Returns the runtime's module that holds a class (name with '/'), by the jimage of
    the Jdk jdk, or None."""
    if jdk is None or jdk.jimage is None:
        return None
    if c.runtime_classes is None:
        c.runtime_classes = {}
        result = run(c.report, [jdk.jimage, "list",
                                c.path(os.path.join("jre", "lib", "modules"))])
        module = None
        for line in result.stdout.splitlines() if result.returncode == 0 else []:
            if line.startswith("Module: "):
                module = line[len("Module: "):].strip()
            elif line.startswith(" ") and line.strip().endswith(".class"):
                c.runtime_classes[line.strip()[:-len(".class")]] = module
    return c.runtime_classes.get(name)


def check_mains(c, mains, entries, feature, jdk):
    """Checks each main class: in the class path, with a static void main(String[]) of its
    own or inherited (its class file version is checked with the rest)."""
    for main, where in mains:
        prefix = f"{CONFIG}: {where}"
        found = find_class(c, entries, main.replace(".", "/"), feature)
        if found is None:
            if c.runtime_broken:
                continue
            if runtime_module_of(c, jdk, main.replace(".", "/")) is None:
                c.problem(f"{prefix}main class {main} is in no jar or directory of the class "
                          "path" + (" or module path" if c.module_path else "") + ("" if jdk else " (nor, as far as can be told without a "
                                    "JDK's jimage, in the runtime)"))
            continue
        name, depth = main.replace(".", "/"), 0
        while found is not None and depth < 64:
            entry, data = found
            try:
                cls = classfile.read_class(data)
            except classfile.ClassFormatError as error:
                c.problem(f"{prefix}main class {main}: {entry} holds a damaged {name}.class: "
                          f"{error}")
                break
            if classfile.has_static_main(cls):
                break
            if cls.super_name is None or cls.super_name.startswith("java/"):
                c.problem(f"{prefix}main class {main} ({entry}) has no static void "
                          "main(String[])")
                break
            name = cls.super_name
            found = find_class(c, entries, name, feature)
            depth += 1
            if found is None:
                c.problem(f"{prefix}main class {main} ({entry}) has no static void "
                          f"main(String[]), and its superclass {name.replace('/', '.')} is "
                          "in no jar of the class path")


def target_of(machine):
    for target, facts in TARGETS.items():
        if facts["machine"] == machine:
            return target
    return None


def check_modules(c, entries, machine, jdk, modules):
    """Checks that the runtime holds the modules that the class path's jars and the
    module path's modules need."""
    jars = [c.path(e) for e in entries]
    module_jars = [c.path(e) for e in c.module_path]
    if modules is None:
        if jdk is None or not jars + module_jars:
            if jars + module_jars:
                c.report.warn("the modules the jars need are not checked: no jdeps (give "
                              "--jlink-jdk)")
            return
        try:
            modules = sorted(set(
                list(jdeps.class_path_modules(c.report, jdk, jars) if jars else [])
                + list(modular.module_path_needs(c.report, jdk, module_jars)
                       if module_jars else [])))
        except BundleError as error:
            c.problem(f"the modules the jars need cannot be found: {error}")
            return
    if not modules:
        return
    target = target_of(machine)
    if c.runtime_broken:
        return
    try:
        held = runtime.runtime_modules(c.report, c.host, target, c.path("jre")) if target else None
    except inputs.InputError:
        return  # jre/release, already reported
    if held is None:
        c.report.warn("the runtime's modules are not checked: its release file names none")
        return
    missing = [m for m in modules if m not in held]
    if missing:
        c.problem(f"the runtime lacks modules the jars need: {', '.join(missing)}")



def archive_names(vm_args):
    """The archives that the last -XX:SharedArchiveFile= of vmArgs names, as written."""
    names = []
    for arg in vm_args if isinstance(vm_args, list) else []:
        if isinstance(arg, str) and arg.startswith(SHARED_ARCHIVE):
            names = [n.replace(APPDIR + "/", "", 1) for n in arg[len(SHARED_ARCHIVE):].split(":")]
    return names


def modified_text(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


def archived_entry_difference(c, item):
    """Says how a jar differs from the one the archives were made with, or None."""
    path = c.path(item["file"])
    try:
        status = os.stat(path)
    except OSError:
        return f"{item['file']} is missing"
    if status.st_size != item["size"]:
        return (f"{item['file']} is not the jar they were made with: {status.st_size} bytes, "
                f"not {item['size']}")
    if int(status.st_mtime) != item["modified"]:
        return (f"{item['file']} was modified at {modified_text(int(status.st_mtime))}, not "
                f"{modified_text(item['modified'])} (a copy that lost its files' times: copy "
                "with cp -a, or unpack the package)")
    return None


def check_archived_class_path(c, config, entries):
    """Finds what makes the JVM refuse the application's class-data archives: it takes
    them only with the jars they were made with (config.json's archivedClassPath, which
    kelvo-bundle --cds writes), each of the same size and modification time, first on the
    class path (entries, those found); through the descriptor of classPathDescriptor, which
    needs /proc."""
    recorded = config.get(ARCHIVED_CLASS_PATH)
    archives = archive_names(config.get("vmArgs"))
    if recorded is None or not archives:
        return
    if not isinstance(recorded, list) or not all(
            isinstance(item, dict) and isinstance(item.get("file"), str)
            and isinstance(item.get("size"), int) and isinstance(item.get("modified"), int)
            for item in recorded):
        c.problem(f"{CONFIG}: '{ARCHIVED_CLASS_PATH}' is not a list of file, size and "
                  "modified members")
        return
    refused = f"the JVM refuses {' and '.join(archives)}"
    if len(archives) == 1:
        kept = "it still maps the runtime's own archive"
    else:
        kept = "and starts without class-data sharing"
    for item in recorded:
        difference = archived_entry_difference(c, item)
        if difference is not None:
            c.problem(f"{refused}: {difference}; {kept}")
            return
    wanted = [item["file"] for item in recorded]
    if entries[:len(wanted)] != wanted:
        c.problem(f"{refused}, made with the class path {':'.join(wanted)}, not "
                  f"{':'.join(entries)}; {kept}")
        return
    if config.get("classPathDescriptor") is True and not os.path.isdir("/proc/self/fd"):
        c.problem(f"{refused} here: without /proc the launcher gives the class path from the "
                  f"bundle's directory, not through its descriptor; {kept}")
