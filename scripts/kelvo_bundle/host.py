"""The programs of this machine that kelvo-bundle runs, each looked up once: resolve_host
searches PATH and finds the JDK before the checks start, and the Host it returns goes
into the plan, from which every check and step takes what it runs. No other module
searches PATH or looks for a JDK."""
import dataclasses
import os
import shutil
import typing

from . import elf
from .targets import TARGETS, host_target
from .tools import BundleError

# This package lies in scripts/ of the source tree, or in share/kelvo/python/ of a release
# whose bin/ holds kelvo-json.
PACKAGE_DIR = os.path.dirname(os.path.realpath(__file__))
# The programs taken from PATH, besides each target's emulator and strip.
PROGRAMS = ("apt-get", "dpkg-deb", "rpmbuild", "rpmsign", "gpg", "apt-ftparchive",
            "createrepo_c", "desktop-file-validate", "systemd-analyze", "kelvo-json", "strip",
            "dpkg-query", "apt-cache", "apt-file", "rpm")


@dataclasses.dataclass(frozen=True)
class Jdk:
    """A JDK and the programs of its bin/ that kelvo-bundle runs (None: it has none)."""
    home: str
    java: typing.Optional[str]
    jar: typing.Optional[str]
    jdeps: typing.Optional[str]
    jimage: typing.Optional[str]
    jlink: typing.Optional[str]

    def need(self, name):
        """The program name of the JDK's bin/; refuses a JDK without it."""
        path = getattr(self, name)
        if path is None:
            raise BundleError(f"no bin/{name} in JDK {self.home}")
        return path


def read_jdk(home):
    """The Jdk of a JDK home directory."""
    def tool(name):
        path = os.path.join(home, "bin", name)
        return path if os.access(path, os.X_OK) else None

    return Jdk(home=home, java=tool("java"), jar=tool("jar"), jdeps=tool("jdeps"),
               jimage=tool("jimage"), jlink=tool("jlink"))


@dataclasses.dataclass(frozen=True)
class Host:
    """What this machine has to run: the programs on PATH by name (None: not there), the
    JDK for this machine, and where each target's emulator takes its C library from."""
    programs: typing.Mapping[str, typing.Optional[str]]
    jdk: typing.Optional[Jdk]
    jdk_problem: typing.Optional[str]  # why the JDK that --jlink-jdk names is none
    sysroots: typing.Mapping[str, str]
    kelvo_json: typing.Optional[str]  # the parser that reads config.json as the launcher does

    def program(self, name):
        """The program of that name on PATH, or None."""
        return self.programs[name]

    def host_jdk(self):
        """The JDK for this machine that links runtimes (--jlink-jdk, else JAVA_HOME,
        else the JDK of javac on PATH), or None; refuses a --jlink-jdk that is none."""
        if self.jdk_problem is not None:
            raise BundleError(self.jdk_problem)
        return self.jdk

    def emulator(self, target):
        """The emulator that runs the target's programs here, or None."""
        return self.programs[TARGETS[target]["emulator"]]

    def strip(self, target):
        """The strip for the target's ELF files, or None."""
        return self.programs[TARGETS[target]["strip"]]


def find_jdk(jlink_jdk, environ):
    """Returns the Jdk that host_jdk gives and the problem it raises (one of them None)."""
    if jlink_jdk is not None:
        candidates = [jlink_jdk]
    else:
        candidates = [environ.get("JAVA_HOME", "")]
        javac = shutil.which("javac", path=environ.get("PATH"))
        if javac is not None:
            candidates.append(os.path.dirname(os.path.dirname(os.path.realpath(javac))))
    for home in candidates:
        if home and os.access(os.path.join(home, "bin", "jlink"), os.X_OK):
            return read_jdk(home), None
    if jlink_jdk is not None:
        return None, f"--jlink-jdk {jlink_jdk} has no bin/jlink"
    return None, None


def find_kelvo_json(on_path=None):
    """Returns the kelvo-json for this machine: the release's bin/kelvo-json, the source
    tree's build/kelvo-json, or on_path (one on PATH, looked up when not given); None
    when there is none. (The release for the other processor, unpacked here, has one that
    does not run here.)"""
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(PACKAGE_DIR))))
    tree = os.path.dirname(os.path.dirname(PACKAGE_DIR))
    machine = TARGETS.get(host_target(), {}).get("machine")
    for candidate in (os.path.join(prefix, "bin", "kelvo-json"),
                      os.path.join(tree, "build", "kelvo-json"),
                      on_path if on_path is not None else shutil.which("kelvo-json")):
        if candidate and os.access(candidate, os.X_OK) and elf.file_machine(candidate) == machine:
            return candidate
    return None


def resolve_host(jlink_jdk=None, environ=os.environ):
    """Looks up every program kelvo-bundle may run; returns the Host."""
    names = set(PROGRAMS)
    for facts in TARGETS.values():
        names.update((facts["emulator"], facts["strip"]))
    path = environ.get("PATH")
    jdk, problem = find_jdk(jlink_jdk, environ)
    programs = {name: shutil.which(name, path=path) for name in sorted(names)}
    return Host(programs=programs, jdk=jdk, jdk_problem=problem,
                kelvo_json=find_kelvo_json(programs["kelvo-json"] or ""),
                sysroots={target: environ.get("QEMU_LD_PREFIX") or facts["sysroot"]
                          for target, facts in TARGETS.items()})
