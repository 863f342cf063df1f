"""The plan of a bundle: every input checked, before anything is written, into one
immutable description of the bundle to make, which the build steps only read.

Each check_* function takes the options (never changed) and what earlier checks found,
as arguments, and returns its part of the plan or refuses with a BundleError."""
import dataclasses
import os
import re
import shlex
import stat
import typing

from . import (check, classpath, content, deb, desktop, elf, emulation, fetch, inputs, jdeps,
               launchers, manifest, modular, names, repository, reproducible, rpm, runtime,
               service)
from .host import Host, Jdk, read_jdk, resolve_host
from .launchers import Launcher
from .targets import TARGETS, host_target
from .tools import BundleError, Reporter, missing_directory_problem

# Names the bundle uses for its own files.
RESERVED_NAMES = {"config.json", "lib", "jre", "app.jsa", "app-top.jsa"}
# This package's directory lies in scripts/ of the source tree (beside the command) or in
# share/kelvo/python/ of an installed release (cmake/install-layout.cmake), whose
# launchers lie in share/kelvo/<target>/kelvo.
PACKAGE_DIR = os.path.dirname(os.path.realpath(__file__))


# --profile: JVM options for a kind of program, before the --vm-args (which can undo
# them). cli, a command-line tool that runs for a moment: no optimizing compiler, whose
# work a short run never earns back (a program that runs long stays at the first tier's
# code, slower), and no performance-data file in /tmp (jps and jstat do not see it).
PROFILES = {"cli": ("-XX:TieredStopAtLevel=1", "-XX:-UsePerfData")}


@dataclasses.dataclass(frozen=True)
class Runtime:
    """How the bundle's runtime is made."""
    source: str                  # the runtime or JDK given (or fetched)
    home: str                    # the directory of source that holds the JVM library
    method: str                  # "jlink", "cross-jlink" (the host's jlink) or "copy"
    jlink_jdk: typing.Optional[Jdk]  # the JDK whose jlink links it
    modules: typing.Tuple[str, ...]  # the modules linked (none when copied)
    module_path: typing.Tuple[str, ...] = ()  # the application's modules that jlink links
    base_archive: bool = True        # the runtime's own class-data archive is made


@dataclasses.dataclass(frozen=True)
class Cds:
    """--cds: the training runs' arguments, time limit, input and accepted exit status."""
    arguments: typing.Tuple[str, ...]
    time_limit: float = 600.0
    input: str = os.devnull
    status: int = 0


@dataclasses.dataclass(frozen=True)
class Plan:
    name: str
    target: str
    output: str
    launcher: str
    launcher_strip: typing.Optional[str]  # the strip that the launcher is copied with
    jars: typing.Tuple[str, ...]
    main_class: str
    vm_args: typing.Tuple[str, ...]
    runtime: Runtime
    cds: typing.Optional[Cds]
    deb: typing.Optional["deb.Deb"]
    report: Reporter
    host: Host                            # the programs of this machine that the steps run
    app_version: typing.Optional[str] = None
    module: typing.Optional["modular.Module"] = None
    rpm: typing.Optional["rpm.Rpm"] = None
    desktop: typing.Optional["desktop.Desktop"] = None
    epoch: typing.Optional[int] = None    # SOURCE_DATE_EPOCH
    working_directory: str = "caller"                 # "caller" or "bundle"
    arguments: typing.Tuple[str, ...] = ()            # main's default arguments
    launchers: typing.Tuple[Launcher, ...] = ()     # the further launchers
    service: typing.Optional["service.Service"] = None            # --service
    publishing: typing.Optional["repository.Publishing"] = None   # --repository, --sign
    # The jars whose copies get another Class-Path in their manifest, each with that value.
    class_paths: typing.Tuple[typing.Tuple[str, str], ...] = ()
    contents: typing.Tuple["content.Content", ...] = ()  # the application files
    names: typing.Optional["names.Names"] = None    # the packages' name and commands


def make_plan(options, report):
    """Checks every input; returns the plan or raises BundleError."""
    report.step("checking the inputs")
    host = resolve_host(options.jlink_jdk)
    target = check_target(options.target)
    name = check_name(options.name)
    output = check_output(options.output)
    cds = check_cds(options, target, host)
    epoch = reproducible.source_date_epoch()
    version = check_app_version(options.app_version)
    package_name = name if options.package_name is None else options.package_name
    package = deb.check_deb(options, package_name, target, output, host)
    rpm_package = rpm.check_rpm(options, package_name, target, output, epoch, host)
    if options.service and package_name != name:
        raise BundleError("--service names its unit, user and /opt directory after --name: "
                          "give no other --package-name with it")
    unit = service.check_service(options, name, package is not None or rpm_package is not None,
                                 options.description)
    publishing = repository.check_publishing(options, package, rpm_package, report, host)
    launcher, strip = check_launcher(options.launcher, target, report, host)
    module = modular.check_module(options, report, host)
    jars, main_class = check_inputs(options) if module is None else (module.jars, module.main_class)
    # The module path ignores the Class-Path of a manifest.
    jars, class_paths, missing = classpath.follow(jars) if module is None else (jars, (), ())
    classpath.check_missing(missing, options.skip_missing_class_path, report)
    check_jars(jars, main_class)
    classpath.check_signed(class_paths)
    check.refuse_java_only_forms(options.vm_args, "--vm-arg")
    added = launchers.check_launchers(options.add_launcher, name, jars, check_name)
    if rpm_package is not None:
        rpm.check_launcher_names(added)
    contents = content.check_contents(options.app_content,
                                      RESERVED_NAMES | {name} | {a.name for a in added}, report)
    package_names = names.check_names(options, name, tuple(a.name for a in added),
                                      package is not None or rpm_package is not None, report,
                                      host)
    entry = desktop.check_desktop(options, name, package is not None or rpm_package is not None,
                                  options.description, report,
                                  tuple(a.name for a in added if a.desktop), host)
    source = (fetch_runtime(options, target, report, host) if options.fetch_runtime
              else options.runtime)
    made = check_runtime(options, source, target, jars, report, host, module)
    made, linked = modular.link_module(module, made)
    if cds is not None and module is not None and not linked:
        raise BundleError(f"--cds needs module {module.name} linked into the runtime (by jlink, "
                          "every jar of the module path a module with a descriptor): the JVM "
                          "uses an archive of a module path only where it was made")
    # The JVM's class-data archives differ from dump to dump.
    if epoch is not None and cds is None:
        made = dataclasses.replace(made, base_archive=False)
    elif epoch is not None:
        report.warn("SOURCE_DATE_EPOCH is set, but the class-data archives of --cds differ "
                    "from run to run: the bundle is not reproducible")
    return Plan(name=name, target=target, output=output, launcher=launcher, launcher_strip=strip,
                jars=() if linked else jars, main_class=main_class,
                vm_args=modular.vm_args(module, linked) + PROFILES.get(options.profile, ())
                + tuple(options.vm_args), runtime=made,
                cds=cds, deb=package, report=report, host=host, app_version=version,
                module=module,
                rpm=rpm_package, desktop=entry, epoch=epoch,
                working_directory=options.working_directory, arguments=tuple(options.arguments),
                launchers=added, service=unit, publishing=publishing,
                class_paths=class_paths, contents=contents, names=package_names)


def check_app_version(version):
    """The application's version: one word of printable characters (the packages check
    it further)."""
    if version is not None and not re.fullmatch(r"[!-~]+", version):
        raise BundleError(f"bad application version '{version}': a version is one word of "
                          "printable ASCII characters")
    return version


def check_target(target):
    if target is None:
        target = host_target()
        if target not in TARGETS:
            raise BundleError(f"no target for this machine ({target[len('linux-'):]}); give --target")
    return target


def check_name(name):
    if not name or "/" in name or name.startswith(".") or "\0" in name:
        raise BundleError(f"bad application name '{name}': it may not contain '/' or start with '.'")
    if name in RESERVED_NAMES:
        raise BundleError(f"bad application name '{name}': the bundle uses that name itself")
    return name


def check_output(output):
    if os.path.lexists(output):
        raise BundleError(f"output directory {output} already exists")
    problem = missing_directory_problem(os.path.dirname(os.path.abspath(output)))
    if problem:
        raise BundleError(f"cannot create {output}: {problem}")
    return output


CDS_RUN_OPTIONS = (("cds_run", "--cds-run"), ("cds_time_limit", "--cds-time-limit"),
                   ("cds_input", "--cds-input"), ("cds_status", "--cds-status"))


def check_cds(options, target, host):
    if not options.cds:
        for attribute, option in CDS_RUN_OPTIONS:
            if getattr(options, attribute) is not None:
                raise BundleError(f"{option} needs --cds")
        return None
    missing = emulation.missing_emulator(host, target)
    if missing is not None:
        raise BundleError(f"--cds runs the application, which for {target} needs {missing}")
    try:
        arguments = tuple(shlex.split(options.cds_run or ""))
    except ValueError as error:
        raise BundleError(f"bad --cds-run arguments: {error}")
    cds = Cds(arguments)
    if options.cds_time_limit is not None:
        text = options.cds_time_limit
        if not re.fullmatch(r"[0-9]{1,6}(\.[0-9]{1,3})?", text) or float(text) == 0:
            raise BundleError(f"bad --cds-time-limit '{text}': give the seconds the training run "
                              "may take, a number above 0")
        cds = dataclasses.replace(cds, time_limit=float(text))
    if options.cds_status is not None:
        text = options.cds_status
        if not re.fullmatch(r"[0-9]{1,3}", text) or int(text) > 255:
            raise BundleError(f"bad --cds-status '{text}': give an exit status from 0 to 255")
        cds = dataclasses.replace(cds, status=int(text))
    if options.cds_input is not None:
        path = options.cds_input
        try:
            regular = stat.S_ISREG(os.stat(path).st_mode)
        except OSError as error:
            raise BundleError(f"cannot read the training run's input {path}: {error.strerror}")
        if not regular:
            raise BundleError(f"the training run's input {path} is not a regular file")
        cds = dataclasses.replace(cds, input=os.path.abspath(path))
    return cds


def default_launcher(target):
    """Returns where the kelvo for a target lies: in share/kelvo/ of the release this
    package came with, else in the source tree's build."""
    share = os.path.dirname(os.path.dirname(PACKAGE_DIR))
    if os.path.basename(os.path.dirname(PACKAGE_DIR)) == "python" and \
            os.path.basename(share) == "kelvo":
        return os.path.join(share, target, "kelvo")
    build = "build" if target == host_target() else TARGETS[target]["build"]
    return os.path.join(os.path.dirname(os.path.dirname(PACKAGE_DIR)), build, "kelvo")


def check_launcher(launcher, target, report, host):
    """Returns the launcher and the strip to copy it with (None: copied as it is)."""
    if launcher is None:
        launcher = default_launcher(target)
    if not os.path.isfile(launcher):
        raise BundleError(f"launcher {launcher} not found")
    elf.check_machine(launcher, "launcher", target)
    if not elf.has_symbol_table(inputs.read_input(launcher)):
        return launcher, None
    names = [TARGETS[target]["strip"]] + (["strip"] if target == host_target() else [])
    for name in names:
        strip = host.program(name)
        if strip is not None:
            return launcher, strip
    report.warn(f"no {' or '.join(names)} on PATH: the launcher keeps its symbol table")
    return launcher, None


def check_inputs(options):
    """Returns the jars of --jar, --input and --main-jar, and the main class."""
    jars = list(options.jars)
    main_jar = options.main_jar
    if options.inputs and jars:
        raise BundleError("--jar and --input cannot be combined: put every jar in the input "
                          "directory")
    if not options.inputs and not jars and main_jar is None:
        raise BundleError("no application jars: give --jar, --input or --main-jar")
    if options.inputs:
        for directory in options.inputs:
            jars += input_jars(directory)
        if main_jar is not None:
            path = os.path.join(options.inputs[0], main_jar)
            if not os.path.isfile(path) or os.path.normpath(path) not in [
                    os.path.normpath(jar) for jar in jars]:
                raise BundleError(f"main jar {main_jar} not found in input directory "
                                  f"{options.inputs[0]}")
            main_jar = path
    elif main_jar is not None:
        if not os.path.isfile(main_jar):
            raise BundleError(f"main jar {main_jar} not found")
        jars.insert(0, main_jar)
    main_class = options.main_class
    if main_class is None:
        # A lone --jar is the main jar.
        if main_jar is None and len(jars) == 1 and not options.inputs:
            main_jar = jars[0]
            if not os.path.isfile(main_jar):
                raise BundleError(f"jar {main_jar} not found")
        if main_jar is None:
            raise BundleError("no main class: give --main-class, or --main-jar with a "
                              "Main-Class in its manifest")
        main_class = manifest.main_class(main_jar)
    return tuple(jars), main_class


def input_jars(directory):
    """Returns the jars directly in a directory, sorted by name."""
    if not os.path.isdir(directory):
        raise BundleError(f"input directory {directory} not found")
    jars = sorted(entry.name for entry in os.scandir(directory)
                  if entry.name.endswith(".jar") and inputs.listed_file(entry))
    if not jars:
        raise BundleError(f"no jars in input directory {directory}")
    return [os.path.join(directory, name) for name in jars]


def check_jars(jars, main_class):
    names = set()
    for jar in jars:
        if not os.path.lexists(jar):
            raise BundleError(f"jar {jar} not found")
        try:
            inputs.open_input(jar).close()
        except inputs.InputError as error:
            raise BundleError(f"jar {jar}: {error.reason}")
        name = os.path.basename(jar)
        # config.json and the JVM take names as UTF-8; other bytes would name another file.
        try:
            name.encode("utf-8")
        except UnicodeEncodeError:
            shown = os.fsencode(name).decode("ascii", "backslashreplace")
            raise BundleError(f"jar name {shown} is not UTF-8: rename the file")
        if name in names:
            raise BundleError(f"two jars named {name}")
        names.add(name)
    if not any(manifest.holds_class(jar, main_class) for jar in jars):
        raise BundleError(f"main class {main_class} not found in {', '.join(jars)}")


def fetch_runtime(options, target, report, host):
    """Downloads and unpacks Debian's JDK for the target into the cache once; returns it."""
    jdk = host.host_jdk()
    version = runtime.java_version(jdk.home) if jdk is not None else None
    feature = version[0] if version is not None else 17
    arch = TARGETS[target]["debian"]
    user_cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    cache = options.cache_dir or os.path.join(user_cache, "kelvo")
    place = os.path.join(cache, f"openjdk-{feature}-{arch}")
    home = os.path.join(place, "usr", "lib", "jvm", f"java-{feature}-openjdk-{arch}")
    if os.path.isdir(home):
        return home
    for tool in ("apt-get", "dpkg-deb"):
        if host.program(tool) is None:
            raise BundleError(f"--fetch-runtime needs {tool} (Debian's package tools)")
    if os.path.lexists(cache) and not os.path.isdir(cache):
        raise BundleError(f"cache directory {cache} is not a directory")
    # The JDK's modules, the runtime it extends, and what its libraries load beyond the
    # C and C++ libraries: zlib.
    packages = [f"openjdk-{feature}-jdk-headless", f"openjdk-{feature}-jre-headless", "zlib1g"]
    report.step(f"fetching Debian's {', '.join(packages)} for {arch} into {place}")
    fetch.fetch_debian_packages(report, host, packages, arch, place, os.path.relpath(home, place))
    return home


def module_list(text, option):
    names = [n.strip() for n in text.split(",") if n.strip()]
    for n in names:
        if not runtime.MODULE_NAME.match(n):
            raise BundleError(f"bad module name '{n}' in {option}")
    return names


def wanted_modules(options, jdk, jars, report, module=None):
    """The modules the runtime needs: --modules or else what the jdeps of the Jdk jdk finds, and
    --add-modules; None when neither --modules nor a jdeps is there."""
    if options.modules is not None:
        found = [m for text in options.modules for m in module_list(text, "--modules")]
        if not found:
            raise BundleError("--modules names no module")
    elif jdk is None:
        return None
    else:
        report.step("finding the modules the jars need (jdeps)")
        found = list(jdeps.class_path_modules(report, jdk, jars) if module is None
                     else modular.jdk_modules(report, jdk, module))
    added = [m for text in options.add_modules for m in module_list(text, "--add-modules")]
    return tuple(sorted(set(found + added)))


def check_runtime(options, source, target, jars, report, host, module=None):
    """Decides how the bundle's runtime is made, and checks that it gets every module
    the jars need."""
    if not os.path.isdir(source):
        raise BundleError(f"runtime {source} is not a directory")
    found = runtime.find_jvm_library(source)
    if found is None:
        raise BundleError(f"no JVM library in runtime {source} (looked for lib/server/libjvm.so)")
    home, place = found
    elf.check_machine(os.path.join(home, place), "runtime's JVM library", target)
    has_jmods = os.path.isdir(os.path.join(source, "jmods"))
    if target == host_target():
        # A JDK's own jlink runs only on its own machine.
        jdk = read_jdk(source)
        if jdk.jlink is not None and has_jmods:
            return linked_runtime(options, source, home, "jlink", jdk, jars, report, module)
    elif has_jmods:
        return linked_runtime(options, source, home, "cross-jlink",
                              cross_jlink_jdk(source, target, host), jars, report, module)
    elif any(os.path.exists(os.path.join(source, "bin", tool)) for tool in ("jlink", "javac")):
        raise BundleError(f"JDK {source} has no jmods/ directory to link a runtime for "
                          f"{target} from")
    copied = Runtime(source=source, home=home, method="copy", jlink_jdk=None, modules=())
    check_copied_modules(options, copied, target, jars, report, host, module)
    return copied


def linked_runtime(options, source, home, method, jdk, jars, report, module=None):
    modules = wanted_modules(options, jdk, jars, report, module)
    missing = runtime.jmods_missing(source, modules)
    if missing:
        raise BundleError(f"JDK {source} has no module {', '.join(missing)} "
                          f"(no jmods/{missing[0]}.jmod)")
    return Runtime(source=source, home=home, method=method, jlink_jdk=jdk, modules=modules)


def cross_jlink_jdk(source, target, host):
    """Returns the host JDK whose jlink links a runtime for the other target from the
    target JDK's jmods/."""
    jdk = host.host_jdk()
    if jdk is None:
        raise BundleError(f"linking a runtime for {target} needs a JDK for this machine with "
                          "jlink: give --jlink-jdk (JAVA_HOME and javac on PATH name none)")
    wanted = runtime.java_version(jdk.home)
    found = runtime.java_version(source)
    if found is None:
        raise BundleError(f"cannot tell the Java version of JDK {source}: its release file "
                          "names no JAVA_VERSION")
    # jlink links only modules of its own feature and interim version.
    if wanted is None or found[:2] != wanted[:2]:
        raise BundleError(f"JDK {source} is Java {runtime.version_text(found)}, but the jlink of "
                          f"{jdk.home} is Java {runtime.version_text(wanted)}: jlink needs the same version")
    return jdk


def check_copied_modules(options, copied, target, jars, report, host, module=None):
    """Refuses a runtime to copy that lacks a module the jars need."""
    jdk = host.host_jdk()
    needed = wanted_modules(options, jdk, jars, report, module)
    if needed is None:
        report.warn(f"the modules of runtime {copied.source} are not checked: no jdeps to find "
                    "those the jars need (give --jlink-jdk or --modules)")
        return
    held = runtime.runtime_modules(report, host, target, copied.home)
    if held is None:
        report.warn(f"the modules of runtime {copied.source} are not checked: neither its "
                    "release file nor its java lists them")
        return
    missing = [m for m in needed if m not in held]
    if missing:
        raise BundleError(f"runtime {copied.source} lacks modules the jars need: "
                          f"{', '.join(missing)}")
