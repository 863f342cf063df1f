"""Modular applications (--module-path DIR --module MOD[/CLASS]): the module and the
modules it needs linked into the runtime where jlink can link them (every jar of the
module path a module with a descriptor), else the jars of the module path copied to
lib/ and named by --module-path=$APPDIR/lib in vmArgs (by the bundle's absolute path, as
the program may run in the caller's directory). Either way -Djdk.module.main makes the
main module the root of the JVM's module graph, as java -m does, and config.json names
the main class, read from the module's descriptor when it is not given."""
import dataclasses
import os
import re
import typing
import urllib.parse
import zipfile

from . import emulation, inputs, jdeps, manifest, runtime
from .config import APPDIR
from .tools import BundleError, failure, run

# The bundle's directory of the module path's jars, when they are not linked.
MODULE_DIR = "lib"
COMBINED = ("jars", "inputs", "main_jar", "main_class")
DESCRIPTOR = re.compile(r"(?:META-INF/versions/[0-9]+/)?module-info\.class\Z")


@dataclasses.dataclass(frozen=True)
class Module:
    """--module: the main module, its main class, and the module path's directories and
    jars; explicit when every jar has a module descriptor (jlink links only those)."""
    name: str
    main_class: str
    dirs: typing.Tuple[str, ...]
    jars: typing.Tuple[str, ...]
    explicit: bool


def add_options(parser):
    parser.add_argument("--module-path", action="append", default=[], dest="module_path",
                        metavar="DIR", help="a directory of the modular application's jars "
                        "(repeatable; with --module)")
    parser.add_argument("--module", metavar="MOD[/CLASS]",
                        help="the main module of a modular application, and its main class "
                        "(default: the module descriptor's); not with --jar or --input")


def split_module(text):
    """Returns the module and the class (or None) of MOD[/CLASS]."""
    name, _, main_class = text.partition("/")
    if not runtime.MODULE_NAME.match(name):
        raise BundleError(f"bad module name '{name}' in --module")
    if main_class and not runtime.MODULE_NAME.match(main_class):
        raise BundleError(f"bad main class '{main_class}' in --module")
    return name, main_class or None


def describe_location(output, name):
    """Returns the file of the module that java --describe-module describes first: its
    first line is "NAME URI [automatic]"."""
    first = output.splitlines()[0].split() if output.strip() else []
    if len(first) < 2 or first[0] != name or not first[1].startswith("file:"):
        return None
    return urllib.parse.unquote(urllib.parse.urlparse(first[1]).path)


def descriptor_main_class(output):
    """The main class in what jar --describe-module prints, or None."""
    for line in output.splitlines():
        if line.startswith("main-class "):
            return line.split(None, 1)[1].strip()
    return None


def has_descriptor(jar):
    try:
        with inputs.open_jar(jar) as archive:
            return any(DESCRIPTOR.match(entry) for entry in archive.namelist())
    except (zipfile.BadZipFile, OSError):
        raise BundleError(f"{jar} is not a jar file")


def module_path_jars(dirs):
    jars = []
    for directory in dirs:
        if not os.path.isdir(directory):
            raise BundleError(f"module path directory {directory} not found")
        jars += [os.path.join(directory, entry.name) for entry in sorted(
            os.scandir(directory), key=lambda e: e.name)
                 if entry.name.endswith(".jar") and inputs.listed_file(entry)]
    if not jars:
        raise BundleError(f"no jars in module path {os.pathsep.join(dirs)}")
    return jars


def check_module(options, report, host):
    """Returns the Module part of the plan, or None without --module."""
    if options.module is None:
        if options.module_path:
            raise BundleError("--module-path needs --module")
        return None
    for option in COMBINED:
        if getattr(options, option):
            flag = {"jars": "jar", "inputs": "input"}.get(option, option).replace("_", "-")
            raise BundleError(f"--{flag} cannot be combined with --module: a modular "
                              "application's jars are on --module-path, its main class "
                              "in --module MOD/CLASS")
    if not options.module_path:
        raise BundleError("--module needs --module-path")
    name, main_class = split_module(options.module)
    dirs = tuple(options.module_path)
    jars = module_path_jars(dirs)
    jdk = host.host_jdk()
    if jdk is None:
        raise BundleError("--module reads the modules with the java and jar of a JDK for this "
                          "machine: give --jlink-jdk (JAVA_HOME and javac on PATH name none)")
    result = run(report, [jdk.need("java"), "--module-path", os.pathsep.join(dirs),
                          "--describe-module", name], env=emulation.JAVA_TOOL_ENV)
    if result.returncode != 0 and "not found" in result.stdout + result.stderr:
        raise BundleError(f"module {name} not found in module path {os.pathsep.join(dirs)}")
    if result.returncode != 0:
        raise failure("java --describe-module", result)
    jar = describe_location(result.stdout, name)
    if jar is None or not os.path.isfile(jar):
        raise BundleError(f"module {name} is not a jar: {result.stdout.splitlines()[0]}")
    if main_class is None:
        result = run(report, [jdk.need("jar"), "--describe-module", "--file", jar],
                     env=emulation.JAVA_TOOL_ENV)
        if result.returncode != 0:
            raise failure("jar --describe-module", result)
        main_class = descriptor_main_class(result.stdout)
        if main_class is None:
            raise BundleError(f"module {name} names no main class in its descriptor: give "
                              f"--module {name}/CLASS")
    if not manifest.holds_class(jar, main_class):
        raise BundleError(f"main class {main_class} not found in module {name} ({jar})")
    return Module(name=name, main_class=main_class, dirs=dirs, jars=tuple(jars),
                  explicit=all(has_descriptor(j) for j in jars))


def jdk_modules(report, jdk, module):
    """Returns the runtime's modules that the module path's modules need, by the jdeps
    of the Jdk jdk."""
    return module_path_needs(report, jdk, module.dirs)


def module_path_needs(report, jdk, dirs):
    """Returns the runtime's modules that the modules of a module path (directories of
    jars, or jars) need, by the jdeps of the Jdk jdk."""
    modules = jdeps.found_modules(report, jdeps.run_jdeps(report, jdk, [
        "--module-path", os.pathsep.join(dirs), "--add-modules", "ALL-MODULE-PATH"]))
    own = module_names(report, jdk, dirs)
    return tuple(m for m in modules if m not in own)


def module_names(report, jdk, dirs):
    """The names of the modules on the module path."""
    result = run(report, [jdk.need("java"), "--module-path",
                          os.pathsep.join(dirs), "--list-modules"],
                 env=emulation.JAVA_TOOL_ENV)
    if result.returncode != 0:
        raise failure("java --list-modules", result)
    # The module path's modules are listed as "NAME file:///...", the runtime's as NAME@VERSION.
    return {line.split()[0] for line in result.stdout.splitlines() if " file:" in line}


def link_module(module, made):
    """Returns the runtime with the main module linked into it, where jlink can, and
    whether it is."""
    if module is None or made.method == "copy" or not module.explicit:
        return made, False
    return dataclasses.replace(made, modules=made.modules + (module.name,),
                               module_path=module.dirs), True


def vm_args(module, linked):
    """The JVM options that start the main module."""
    if module is None:
        return ()
    path = () if linked else (f"--module-path={APPDIR}/{MODULE_DIR}",)
    return path + (f"-Djdk.module.main={module.name}",)
