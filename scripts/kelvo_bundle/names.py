"""The names a package takes on the machine it is installed on: its package name
(--package-name, by default --name) and its commands, the /usr/bin links of its
launchers. A name that an installed package (dpkg, rpm) or this machine's package lists
(apt-cache; apt-file, where it is installed, for commands) already have is refused, unless
the package replaces the package that has it (--replaces), which the packages then
declare: Conflicts and Replaces in the .deb, Conflicts and Obsoletes in the .rpm. A merged
/usr system has /bin in /usr/bin, where dpkg does not see the clash of /usr/bin/ls with
coreutils' /bin/ls, so a command is looked up under both."""
import dataclasses
import os
import re
import typing

from . import deb, fields, rpm
from .tools import BundleError, run

# A /usr/bin name that a %files line, a control file and a desktop entry's Exec all
# take as it is.
COMMAND_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*\Z")
COMMAND_DIRECTORIES = ("/usr/bin", "/bin")


@dataclasses.dataclass(frozen=True)
class Names:
    """The package's name, its commands (in /usr/bin) and the packages it replaces."""
    package: str
    commands: typing.Tuple[str, ...]
    replaces: typing.Tuple[str, ...] = ()


def add_options(parser):
    parser.add_argument("--package-name", metavar="NAME",
                        help="the name of the .deb and .rpm packages, which install the bundle "
                        "as /opt/NAME (--deb, --rpm; default: --name, the launcher's name)")
    parser.add_argument("--replaces", action="append", default=[], metavar="PACKAGE",
                        help="a package that this one replaces (repeatable): its package name and "
                        "commands may be taken, and the packages declare it (--deb, --rpm)")


def package_holders(report, host, package):
    """Says who on this machine already has a package of that name, or returns None."""
    if host.program("dpkg-query"):
        result = run(report, [host.program("dpkg-query"), "-W", "-f", "${Status}\n", package])
        if result.returncode == 0 and result.stdout.split()[-1:] not in ([], ["not-installed"]):
            return f"the installed package {package} has it (dpkg-query -W {package})"
    if host.program("apt-cache"):
        result = run(report, [host.program("apt-cache"), "showpkg", package])
        if result.returncode == 0 and result.stdout.startswith("Package: "):
            return f"this machine's package lists have it (apt-cache showpkg {package})"
    if host.program("rpm"):
        result = run(report, [host.program("rpm"), "-q", "--whatprovides", package])
        if result.returncode == 0:
            return (f"the installed package {result.stdout.split()[0]} has it "
                    "(rpm -q --whatprovides)")
    return None


def command_holders(report, host, command):
    """Returns the packages that have /usr/bin/COMMAND (or /bin/COMMAND), each with how it
    was found; a file of that name that no package has is under the key None."""
    paths = [os.path.join(d, command) for d in COMMAND_DIRECTORIES]
    found = {}
    if host.program("dpkg-query"):
        result = run(report, [host.program("dpkg-query"), "-S", *paths])
        for line in result.stdout.splitlines():
            owners, _, path = line.partition(": ")
            if path in paths and not line.startswith("diversion "):
                for owner in owners.split(", "):
                    found.setdefault(owner.split(":")[0], f"dpkg-query -S {path}")
    if host.program("apt-file"):
        pattern = f"^/(usr/)?bin/{re.escape(command)}$"
        result = run(report, [host.program("apt-file"), "search", "-l", "-x", pattern])
        for owner in result.stdout.split() if result.returncode == 0 else []:
            found.setdefault(owner, f"apt-file search {command}")
    if host.program("rpm"):
        for path in paths:
            result = run(report, [host.program("rpm"), "-qf", "--qf", "%{NAME}\n", path])
            for owner in result.stdout.split() if result.returncode == 0 else []:
                found.setdefault(owner, f"rpm -qf {path}")
    if not found:
        for path in paths:
            if os.path.lexists(path):
                # A link that no package has is often an alternative (update-alternatives):
                # the package is the one that has the file the link leads to.
                real = os.path.realpath(path)
                result = run(report, [host.program("dpkg-query"), "-S", real]) if real != path and \
                    host.program("dpkg-query") else None
                owners = [line.partition(": ")[0] for line in result.stdout.splitlines()
                          if line.endswith(": " + real)] if result else []
                for owner in ", ".join(owners).split(", ") if owners else []:
                    found.setdefault(owner.split(":")[0],
                                     f"dpkg-query -S {real}, where {path} leads")
                if not found:
                    found[None] = path
                break
    return found


def check_names(options, name, launchers, packaged, report, host):
    """Returns the Names part of the plan for a packaged bundle (None without a package):
    name is the launcher's, launchers the further launchers' names."""
    if not packaged:
        if options.package_name is not None:
            raise BundleError("--package-name needs --deb or --rpm")
        if options.replaces:
            raise BundleError("--replaces needs --deb or --rpm")
        return None
    package = name if options.package_name is None else options.package_name
    for replaced in options.replaces:
        problem = (deb.name_problem(replaced) if options.deb else None) or (
            None if rpm.RPM_NAME.match(replaced) or not options.rpm
            else f"bad package name '{replaced}': {rpm.NAME_RULE}")
        if problem:
            raise BundleError(f"--replaces: {fields.shown(problem)}")
    commands = (name,) + tuple(launchers)
    for command in commands:
        if not COMMAND_NAME.match(command):
            raise BundleError(f"bad command name '{fields.shown(command)}': a package links each "
                              "launcher into /usr/bin by its name, which may hold letters, digits "
                              "and '.', '_', '+', '-', starting with a letter or digit")
    replaces = tuple(dict.fromkeys(options.replaces))
    holder = None if package in replaces else package_holders(report, host, package)
    if holder is not None:
        raise BundleError(f"package name {package} is taken: {holder}; give another "
                          f"--package-name, or --replaces {package} if this package is to "
                          "replace that one")
    for command in commands:
        for owner, how in command_holders(report, host, command).items():
            if owner is None:
                raise BundleError(f"/usr/bin/{command} is taken: {how} exists on this machine "
                                  "and no package has it; give the launcher another name")
            if owner not in replaces and owner != package:
                raise BundleError(f"/usr/bin/{command} is taken: the package {owner} has it "
                                  f"({how}); give the launcher another name, or --replaces "
                                  f"{owner} if this package is to replace that one")
    return Names(package=package, commands=commands,
                 replaces=tuple(r for r in replaces if r != package))
