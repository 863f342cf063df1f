"""Further launchers of a bundle (--add-launcher NAME=FILE): each a hard link of the
first launcher (a copy where no link can be made) with an entry of its own under
config.json's "launchers", which gives its main class, JVM options, default arguments and
working directory in place of the top level's; the class path and the runtime are shared.

FILE is a properties file with jpackage's names (main-class, main-jar, java-options,
arguments, and working-directory) or, when its name ends in .json, a JSON object with the
members of a "launchers" entry (mainClass, vmArgs, arguments, workingDirectory). Either
may ask for a desktop entry of the launcher in the packages (--desktop), as jpackage's
linux-shortcut does: linux-shortcut=true, or "linuxShortcut": true; that is no member of
config.json."""
import dataclasses
import json
import os
import re
import shlex
import shutil
import typing

from . import check, inputs, manifest, runtime
from .config import expand_appdir
from .tools import BundleError

PROPERTY_NAMES = ("main-class", "main-jar", "java-options", "arguments", "working-directory",
                  "linux-shortcut")
JSON_MEMBERS = ("mainClass", "vmArgs", "arguments", "workingDirectory", "linuxShortcut")


@dataclasses.dataclass(frozen=True)
class Launcher:
    """A further launcher: what it gives in place of the top level's (None: the top
    level's own)."""
    name: str
    main_class: typing.Optional[str]
    vm_args: typing.Optional[typing.Tuple[str, ...]]
    arguments: typing.Optional[typing.Tuple[str, ...]]
    working_directory: typing.Optional[str]
    desktop: bool = False  # the packages give it a desktop entry of its own

    def entry(self, added_vm_args=()):
        """The launcher's entry in config.json; added_vm_args go after its own options."""
        entry = {}
        if self.main_class is not None:
            entry["mainClass"] = self.main_class
        if self.vm_args is not None:
            entry["vmArgs"] = list(self.vm_args + tuple(added_vm_args))
        if self.arguments is not None:
            entry["arguments"] = list(self.arguments)
        if self.working_directory is not None:
            entry["workingDirectory"] = self.working_directory
        return entry


def read_properties(text):
    """Reads a properties file: key=value, key: value or key value lines, '#' and '!'
    comments, a backslash at the end of a line joining the next one (its leading blanks
    dropped). Values are taken as written. Returns the pairs in order."""
    logical = []
    joined = None
    for raw in text.splitlines():
        part = raw.lstrip() if joined is not None else raw.strip()
        if joined is None and part.startswith(("#", "!")):
            continue
        if (len(part) - len(part.rstrip("\\"))) % 2 == 1:
            joined = (joined or "") + part[:-1]
            continue
        logical.append((joined or "") + part)
        joined = None
    if joined is not None:
        logical.append(joined)
    pairs = []
    for line in logical:
        line = line.strip()
        if not line:
            continue
        match = re.match(r"([^=:\s]+)\s*[=:\s]\s*(.*)\Z", line)
        pairs.append((match.group(1), match.group(2).strip()) if match else (line, ""))
    return pairs


def split_words(text, what):
    """Splits a properties value into words as a shell would (jpackage's quotes)."""
    try:
        return tuple(shlex.split(text))
    except ValueError as error:
        raise BundleError(f"{what}: {error}")


def from_properties(name, file, text, jars):
    """The launcher a properties file describes."""
    values = {}
    for key, value in read_properties(text):
        if key not in PROPERTY_NAMES:
            raise BundleError(f"launcher {name}: {file} has the unknown property '{key}' "
                              f"(known: {', '.join(PROPERTY_NAMES)})")
        if key in values:
            raise BundleError(f"launcher {name}: {file} gives '{key}' twice")
        values[key] = value
    main_class = values.get("main-class") or None
    if main_class is None and values.get("main-jar"):
        main_class = manifest.main_class(jar_named(name, values["main-jar"], jars))
    shortcut = values.get("linux-shortcut", "false")
    if shortcut not in ("true", "false"):
        raise BundleError(f"launcher {name}: linux-shortcut in {file} is '{shortcut}': give "
                          "true or false")
    return Launcher(
        name=name, main_class=main_class,
        vm_args=split_words(values["java-options"], f"launcher {name}: bad java-options")
        if "java-options" in values else None,
        arguments=split_words(values["arguments"], f"launcher {name}: bad arguments")
        if "arguments" in values else None,
        working_directory=values.get("working-directory"), desktop=shortcut == "true")


def jar_named(name, main_jar, jars):
    for jar in jars:
        if os.path.basename(jar) == main_jar or os.path.normpath(jar) == os.path.normpath(main_jar):
            return jar
    raise BundleError(f"launcher {name}: main-jar {main_jar} is not one of the bundle's jars")


def from_json(name, file, text):
    """The launcher a JSON file describes: the members of a "launchers" entry."""
    try:
        value = json.loads(text)
    except ValueError as error:
        raise BundleError(f"launcher {name}: {file} is not JSON: {error}")
    except RecursionError:
        raise BundleError(f"launcher {name}: {file} is nested too deeply to be read")
    if not isinstance(value, dict):
        raise BundleError(f"launcher {name}: {file} holds no JSON object")
    for key in value:
        if key not in JSON_MEMBERS:
            raise BundleError(f"launcher {name}: {file} has the unknown member '{key}' "
                              f"(known: {', '.join(JSON_MEMBERS)})")

    if not isinstance(value.get("linuxShortcut", False), bool):
        raise BundleError(f"launcher {name}: 'linuxShortcut' in {file} is not true or false")
    # The members as the launcher reads them: refused in its own words.
    error = check.entry_error(name, {k: v for k, v in value.items() if k != "linuxShortcut"})
    if error is not None:
        raise BundleError(f"launcher {name}: {file}: the launcher would stop with: {error}")

    def strings(key):
        return tuple(value[key]) if key in value else None

    return Launcher(name=name, main_class=value.get("mainClass"), vm_args=strings("vmArgs"),
                    arguments=strings("arguments"),
                    working_directory=value.get("workingDirectory"),
                    desktop=value.get("linuxShortcut", False))


def check_launchers(specs, main_name, jars, check_name):
    """Reads each --add-launcher NAME=FILE; returns the launchers, or refuses one whose
    file is bad, whose name is taken or whose main class is in none of the jars."""
    launchers = []
    names = {main_name}
    for spec in specs:
        name, equals, file = spec.partition("=")
        if not equals or not name or not file:
            raise BundleError(f"bad --add-launcher '{spec}': give NAME=FILE")
        try:
            check_name(name)
        except BundleError as error:
            raise BundleError(str(error).replace("application name", "launcher name", 1))
        if name in names:
            raise BundleError(f"two launchers named {name}")
        names.add(name)
        try:
            text = inputs.read_text(file)
        except inputs.InputError as error:
            raise BundleError(f"launcher {name}: {error}")
        launcher = from_json(name, file, text) if file.endswith(".json") else \
            from_properties(name, file, text, jars)
        if not file.endswith(".json"):
            error = check.entry_error(name, launcher.entry())
            if error is not None:
                raise BundleError(f"launcher {name}: {file}: the launcher would stop with: "
                                  f"{error}")
        check.refuse_java_only_forms(launcher.vm_args or (), f"launcher {name}: java option")
        if launcher.main_class is not None and \
                not any(manifest.holds_class(jar, launcher.main_class) for jar in jars):
            raise BundleError(f"launcher {name}: main class {launcher.main_class} not found in "
                              f"{', '.join(jars)}")
        launchers.append(launcher)
    return tuple(launchers)


def add_launchers(plan, bundle):
    """Makes each further launcher a hard link of the first, or a copy where the file
    system has no hard links."""
    first = os.path.join(bundle, plan.name)
    for launcher in plan.launchers:
        path = os.path.join(bundle, launcher.name)
        try:
            os.link(first, path)
        except OSError:
            shutil.copy2(first, path)


def try_launcher_vm_args(plan, bundle):
    """Tries the JVM options of each further launcher that has its own, as the main
    launcher's are tried."""
    for launcher in plan.launchers:
        if not launcher.vm_args:
            continue
        try:
            runtime.try_vm_args(plan.report, plan.host, plan.target,
                                [expand_appdir(a, os.path.abspath(bundle)) for a in launcher.vm_args],
                                bundle, plan.runtime.source)
        except BundleError as error:
            raise BundleError(f"launcher {launcher.name}: {error}", error.output)
