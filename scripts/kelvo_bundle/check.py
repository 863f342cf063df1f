"""kelvo-bundle --check DIR: reads a finished bundle the way the launcher will and lists
every problem it finds, one line each, named by the bundle's own relative paths. The
build runs the same check on every bundle it makes.

What the launcher reads: config.json (parsed by kelvo-json, the launcher's own parser,
where one is found), the class path with its argument files, the main class of each
launcher (on the class path, or on the module path that vmArgs names),
jre/lib/amd64/server/libjvm.so and the runtime behind it."""
import argparse
import errno
import json
import os
import shutil
import sys
import zipfile

from . import classfile, elf, inputs, modular, runtime
from .config import APPDIR, expand_appdir
from .manifest import main_attributes
from .targets import TARGETS, host_target, machine_name
from .tools import NORMAL, PROG, QUIET, VERBOSE, BundleError, Reporter, run

CONFIG = "config.json"
# The largest configuration file and class-path argument file the launcher reads.
CONFIG_LIMIT = 64 << 20
WORKING_DIRECTORIES = ("bundle", "caller")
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
# This package lies in scripts/ of the source tree, or in share/kelvo/python/ of a release
# whose bin/ holds kelvo-json.
PACKAGE_DIR = os.path.dirname(os.path.realpath(__file__))


def find_kelvo_json():
    """Returns the kelvo-json for this machine: the release's bin/kelvo-json, the source
    tree's build/kelvo-json, or one on PATH; None when there is none. (The release for
    the other processor, unpacked here, has one that does not run here.)"""
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(PACKAGE_DIR))))
    tree = os.path.dirname(os.path.dirname(PACKAGE_DIR))
    host = TARGETS.get(host_target(), {}).get("machine")
    for candidate in (os.path.join(prefix, "bin", "kelvo-json"),
                      os.path.join(tree, "build", "kelvo-json"), shutil.which("kelvo-json")):
        if candidate and os.access(candidate, os.X_OK) and elf.file_machine(candidate) == host:
            return candidate
    return None


class Checker:
    """Collects the problems of one bundle."""

    def __init__(self, bundle, report):
        self.bundle = bundle
        self.report = report
        self.problems = []
        self.runtime_classes = None  # class name: module, read from the runtime once
        self.module_path = []  # the jars of the module paths in vmArgs, relative to the bundle
        self.runtime_broken = False  # a problem of the runtime itself was found

    def problem(self, text):
        self.problems.append(text)

    def path(self, relative):
        return os.path.join(self.bundle, relative)


def check_bundle(bundle, report, jdk=None, modules=None):
    """Returns the problems of the bundle in bundle, one line each. modules, when given,
    are the modules the jars need (else the jdeps of jdk finds them, when there is one)."""
    c = Checker(bundle, report)
    launchers = find_launchers(c)
    machine = launcher_machine(c, launchers)
    feature = check_runtime(c, machine)
    config = read_config(c)
    if config is not None:
        mains = check_config(c, config, launchers)
        entries = class_path_of(c, config)
        entries += [jar for jar in c.module_path if jar not in entries]
        check_mains(c, mains, entries, feature, jdk)
        check_class_versions(c, entries, feature)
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


def check_runtime(c, machine):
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
    path = c.path(CONFIG)
    parser = find_kelvo_json()
    try:
        if parser is None:
            data = inputs.read_input(path, CONFIG_LIMIT)
        else:
            # kelvo-json reads it as the launcher does, but would wait on a FIFO.
            inputs.open_input(path).close()
    except inputs.InputError as error:
        c.problem(f"{CONFIG}: cannot be read: {error.reason}")
        return None
    if parser is None:
        c.report.warn(f"{CONFIG} is read with Python's parser: no kelvo-json (the launcher's) "
                      "found beside kelvo-bundle or on PATH")
        try:
            return json.loads(data.split(b"\0")[0].decode("utf-8", "surrogateescape"))
        except ValueError as error:
            c.problem(f"{CONFIG}:{error.lineno}:{error.colno}: {error.msg}")
            return None
        except RecursionError:
            c.problem(f"{CONFIG}: nested too deeply to be checked")
            return None
    result = run(c.report, [parser, CONFIG], cwd=c.bundle)
    unread = f"kelvo-json: cannot read {CONFIG}: "
    if result.returncode == 2 and result.stderr.startswith(unread):
        c.problem(f"{CONFIG}: cannot be read: {result.stderr.strip()[len(unread):]}")
        return None
    if result.returncode == 1 and result.stderr.startswith(CONFIG + ":"):
        c.problem(result.stderr.strip().splitlines()[0])
        return None
    if result.returncode != 0:
        raise BundleError(f"kelvo-json failed with status {result.returncode}: "
                          f"{result.stderr.strip()}")
    try:
        return json.loads(result.stdout)
    except RecursionError:
        c.problem(f"{CONFIG}: nested too deeply to be checked")
        return None


def check_config(c, config, launchers):
    """Checks the members as the launcher reads them; returns the main classes to look
    for, each with the entry that names it."""
    if not isinstance(config, dict):
        c.problem(f"{CONFIG}: the root is not an object: the launcher refuses it")
        return []
    caller = check_members(c, config, "", require=True)
    mains = [(config["mainClass"], "")] if isinstance(config.get("mainClass"), str) else []
    check_vm_args(c, config.get("vmArgs"), "", caller)
    entries = config.get("launchers")
    if entries is None:
        return mains
    if not isinstance(entries, dict):
        c.problem(f"{CONFIG}: 'launchers' is not an object: the launcher refuses it")
        return mains
    for name, entry in entries.items():
        where = f"launchers.{name}: "
        if not isinstance(entry, dict):
            c.problem(f"{CONFIG}: {where}not an object: the launcher refuses it")
            continue
        if name not in launchers:
            c.problem(f"{CONFIG}: {where}no launcher of that name in the bundle")
        elif launchers[name]:
            c.problem(f"{CONFIG}: {where}{name} is a symbolic link, so it runs under the name "
                      "of its target and never with this entry: make it a hard link or a copy")
        own_caller = check_members(c, entry, where, require=False)
        if isinstance(entry.get("mainClass"), str):
            mains.append((entry["mainClass"], where))
        # The entry's options, or the top level's when it runs them in another directory.
        entry_caller = own_caller if "workingDirectory" in entry else caller
        if "vmArgs" in entry or entry_caller != caller:
            check_vm_args(c, entry.get("vmArgs", config.get("vmArgs")), where, entry_caller)
    return mains


def check_members(c, members, where, require):
    """Checks the types of the members of the top level (require: mainClass and classPath
    must be there) or of a launchers entry; returns whether the program runs in the
    caller's directory."""
    refused = "the launcher refuses it"
    if require:
        if not isinstance(members.get("mainClass"), str):
            c.problem(f"{CONFIG}: no 'mainClass' string: {refused}")
        if not isinstance(members.get("classPath"), list):
            c.problem(f"{CONFIG}: no 'classPath' array: {refused}")
    elif "mainClass" in members and not isinstance(members["mainClass"], str):
        c.problem(f"{CONFIG}: {where}'mainClass' is not a string: {refused}")
    if "classPath" in members and not require:
        c.problem(f"{CONFIG}: {where}'classPath' is not read here: every launcher takes the "
                  "top level's")
    for key in ("classPath", "vmArgs", "arguments"):
        value = members.get(key)
        if isinstance(value, list):
            for i, item in enumerate(value):
                if not isinstance(item, str):
                    c.problem(f"{CONFIG}: {where}'{key}' element {i} is not a string: {refused}")
                elif "\0" in item:
                    c.problem(f"{CONFIG}: {where}'{key}' element {i} contains a NUL character: "
                              f"{refused}")
        elif key == "vmArgs" and key in members:
            c.problem(f"{CONFIG}: {where}'vmArgs' is not an array: the launcher ignores it")
        elif key == "arguments" and key in members:
            c.problem(f"{CONFIG}: {where}'arguments' is not an array: {refused}")
    if isinstance(members.get("mainClass"), str) and "\0" in members["mainClass"]:
        c.problem(f"{CONFIG}: {where}'mainClass' contains a NUL character: {refused}")
    mode = members.get("workingDirectory", "bundle")
    if mode not in WORKING_DIRECTORIES:
        c.problem(f"{CONFIG}: {where}'workingDirectory' is {json.dumps(mode)}, not \"bundle\" "
                  f"or \"caller\": {refused}")
    return mode == "caller"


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
                archive = expand_appdir(written, os.path.abspath(c.bundle))
                # The program's directory is the caller's: relative names are looked up there.
                if caller and not os.path.isabs(archive):
                    c.problem(f"{prefix} {i}: the archive {archive} is relative, so looked for in "
                              f"the caller's directory: write {APPDIR}/{archive}")
                elif not os.path.isfile(c.path(archive)):
                    c.problem(f"{prefix} {i}: the archive {in_bundle(written)} does not exist: "
                              "the JVM starts without it")
        elif arg.startswith(MODULE_PATH):
            check_module_path(c, arg[len(MODULE_PATH):], f"{prefix} {i}", caller)


def in_bundle(written):
    """A path of vmArgs as a problem names it: below $APPDIR by its path in the bundle,
    any other as written."""
    return written[len(APPDIR) + 1:] if written.startswith(APPDIR + "/") else written


def check_module_path(c, value, where, caller):
    """Checks the entries of a --module-path= option: directories of jars, or jars."""
    root = os.path.abspath(c.bundle)
    for written in value.split(":"):
        entry = expand_appdir(written, root)
        if not entry:
            continue
        if caller and not os.path.isabs(entry):
            c.problem(f"{where}: the module path entry {entry} is relative, so looked for in "
                      f"the caller's directory: write {APPDIR}/{entry}")
            continue
        path = c.path(entry)
        shown = in_bundle(written)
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


def class_path_of(c, config):
    """The class path entries as the launcher makes them, argument files expanded, each
    with where it was named; reports missing files and wildcards."""
    entries = []
    listed = config.get("classPath") if isinstance(config, dict) else None
    if not isinstance(listed, list):
        return entries
    for i, entry in enumerate(listed):
        if not isinstance(entry, str):
            continue
        if entry.endswith(".txt"):
            listed_problems = []
            items = argument_file_entries(listed_problems, c.path(entry), entry,
                                          f"{CONFIG}: 'classPath' element {i}")
            entries += [(problem, None) for problem in listed_problems]
            entries += [(item, entry) for item in items]
        else:
            entries.append((entry, f"{CONFIG}: 'classPath' element {i}"))
    present = []
    for entry, where in entries:
        if where is None:
            c.problem(entry)
            continue
        if where.startswith(CONFIG):
            name = where
        else:
            name = f"{where}: entry"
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


def argument_file_entries(problems, path, name, where):
    """The entries a class-path argument file lists, as the launcher reads them; adds what
    is wrong with the file to problems."""
    if not os.path.lexists(path):
        problems.append(f"{where}, the argument file {name}, does not exist")
        return []
    try:
        data = inputs.read_input(path, CONFIG_LIMIT)
    except inputs.InputError as error:
        problems.append(f"{where}, the argument file {name}, cannot be read: {error.reason}")
        return []
    if b"\0" in data:
        problems.append(f"{where}, the argument file {name}, holds a NUL byte: the launcher "
                        "refuses it")
        return []
    tokens = argument_file_tokens(data.decode("utf-8", "surrogateescape"))
    try:
        for token in tokens:
            if token.startswith("-classpath"):
                pieces = next(tokens, "").split(":")
                return pieces[:-1] if pieces[-1] == "" else pieces
    except ValueError as error:
        problems.append(f"{where}, the argument file {name}, {error}: the launcher refuses it")
    return []


TOKEN_SEPARATORS = " \t\n\r\f"
QUOTED_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "f": "\f"}


def argument_file_tokens(text):
    """Yields the tokens of a class-path argument file as the launcher reads them, as java
    reads an @argfile: white space separates them; '#' at the start of a token makes the
    rest of the line a comment; single or double quotes keep white space and end at the
    closing quote or the line's end; inside quotes a backslash takes the next character as
    it is (n, t, r and f are those control characters), and before a line end joins the
    next line without its leading white space. An empty token is none. Raises ValueError
    where java would drop a token without a word."""
    at, size = 0, len(text)
    while True:
        while at < size and text[at] in TOKEN_SEPARATORS:
            at += 1
        if at == size:
            return
        if text[at] == "#":
            while at < size and text[at] not in "\n\r":
                at += 1
            continue
        out, quote = [], None
        while at < size:
            c = text[at]
            if quote is None:
                if c in TOKEN_SEPARATORS:
                    break
                at += 1
                if c in "\"'":
                    quote = c
                elif c == "#":
                    raise ValueError("has '#' inside an unquoted token")
                else:
                    out.append(c)
                continue
            if c in "\n\r":
                break
            at += 1
            if c == quote:
                quote = None
            elif c != "\\":
                out.append(c)
            else:
                joined = at < size and text[at] in "\n\r"
                while joined and at < size and text[at] in TOKEN_SEPARATORS:
                    at += 1
                if at == size:
                    raise ValueError("ends with a backslash inside quotes")
                if not joined:
                    out.append(QUOTED_ESCAPES.get(text[at], text[at]))
                    at += 1
        if out:
            yield "".join(out)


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
    jdk, or None."""
    if jdk is None or not os.access(os.path.join(jdk, "bin", "jimage"), os.X_OK):
        return None
    if c.runtime_classes is None:
        c.runtime_classes = {}
        result = run(c.report, [os.path.join(jdk, "bin", "jimage"), "list",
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
                list(runtime.jar_modules(c.report, jdk, jars) if jars else [])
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
        held = runtime.runtime_modules(c.report, target, c.path("jre")) if target else None
    except inputs.InputError:
        return  # jre/release, already reported
    if held is None:
        c.report.warn("the runtime's modules are not checked: its release file names none")
        return
    missing = [m for m in modules if m not in held]
    if missing:
        c.problem(f"the runtime lacks modules the jars need: {', '.join(missing)}")



def usage_error(message):
    """A bad command line: one line, status 2, as the build's own command line gives it."""
    print(f"{PROG}: error: {message}", file=sys.stderr)
    sys.exit(2)


def main(argv):
    """kelvo-bundle --check DIR: prints the bundle's problems on standard output; returns
    1 when there are any."""
    parser = argparse.ArgumentParser(prog=f"{PROG} --check", description="Reads a bundle as "
                                     "the launcher will and prints each problem found.")
    parser.add_argument("--check", required=True, metavar="DIR", help="the bundle to check")
    parser.add_argument("--jlink-jdk", metavar="JDK",
                        help="the JDK whose jdeps finds the modules the jars need (default: "
                        "JAVA_HOME, else the JDK of javac on PATH)")
    parser.error = usage_error
    talk = parser.add_mutually_exclusive_group()
    talk.add_argument("--quiet", "-q", action="store_const", dest="verbosity", const=QUIET,
                      default=NORMAL, help="print nothing but the problems")
    talk.add_argument("--verbose", "-v", action="store_const", dest="verbosity", const=VERBOSE,
                      help="print the commands run")
    options = parser.parse_args(argv)
    report = Reporter(options.verbosity)
    try:
        if not os.path.isdir(options.check):
            raise BundleError(f"bundle {options.check} is not a directory")
        report.step(f"checking the bundle {options.check}")
        problems = check_bundle(options.check, report, runtime.host_jdk(options.jlink_jdk))
    except BundleError as error:
        sys.stderr.write(error.output)
        print(f"{PROG}: error: {error}", file=sys.stderr)
        return 1
    for line in problems:
        print(line)
    return 1 if problems else 0
