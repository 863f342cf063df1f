"""The RPM package of a bundle (--rpm), laid out as the Debian one: the bundle under
/opt/NAME, /usr/bin/NAME a link to its launcher (and one to each further launcher), and Requires worked out from the ELF
files' NEEDED entries and symbol versions, in the form rpm's own dependency generator
gives them (libz.so.1()(64bit), libc.so.6(GLIBC_2.34)(64bit)), which every RPM
distribution's libraries provide. Built by rpmbuild from a spec of no build steps
over the staged root."""
import dataclasses
import os
import re
import typing

from . import deb, desktop, elf, fields, reproducible, service
from .tools import BundleError, failure, missing_directory_problem, run

RPM_ARCHITECTURES = {"linux-x86_64": "x86_64", "linux-aarch64": "aarch64"}
RPM_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*\Z")
# [EPOCH:]VERSION[-RELEASE]: the release after the last '-', 1 when there is none.
RPM_VERSION = re.compile(r"(?:([0-9]+):)?([A-Za-z0-9][A-Za-z0-9._+~^]*)(?:-([A-Za-z0-9._+~^]+))?\Z")
NAME_RULE = ("an RPM package name holds letters, digits and '.', '_', '+', '-', starting "
             "with a letter or digit")
VERSION_RULE = ("an RPM version is [EPOCH:]VERSION[-RELEASE], of letters, digits and '.', '_', "
                "'+', '~', '^', starting with a letter or digit")
DEFAULT_LICENSE = "Unknown"
# Both targets are 64-bit: rpm marks the libraries of such files so.
MARKER = "(64bit)"


@dataclasses.dataclass(frozen=True)
class Rpm:
    """--rpm: the package's header data and where it goes."""
    epoch: typing.Optional[str]
    version: str
    release: str
    synopsis: str
    long_description: typing.Optional[str]
    license: str
    maintainer: str
    copyright: typing.Optional[str]
    file: str
    epoch_time: typing.Optional[int]  # SOURCE_DATE_EPOCH


def add_options(parser):
    parser.add_argument("--rpm", action="store_true",
                        help="also write the RPM package NAME-VERSION-RELEASE.ARCH.rpm of the "
                        "bundle (the release is the version's part after its last '-', else 1)")
    parser.add_argument("--license", metavar="NAME",
                        help=f"the RPM package's License (--rpm; default: {DEFAULT_LICENSE})")
    parser.add_argument("--rpm-output", metavar="DIR",
                        help="the directory the RPM package is written to (--rpm; default: the "
                        "one that holds --output)")


def split_version(version):
    """Returns the epoch (or None), version and release of an application version, or
    None when it is no RPM version."""
    match = RPM_VERSION.match(version)
    if match is None:
        return None
    epoch, upstream, release = match.groups()
    return epoch, upstream, release or "1"


def package_file_name(name, version, release, target):
    return f"{name}-{version}-{release}.{RPM_ARCHITECTURES[target]}.rpm"


def requires(files_needs, own):
    """Returns the Requires of a package: files_needs lists, for each ELF file, the
    libraries it needs (NEEDED) and the versions it asks of each; own names the
    libraries the package holds itself."""
    found = set()
    for needed, versions in files_needs:
        for name in list(needed) + [n for v in versions.values() for n in v] + list(versions):
            if not REQUIRED_NAME.match(name):
                raise BundleError(f"an ELF file of the bundle needs '{fields.shown(name)}', "
                                  "which is no library name or version an RPM Requires can "
                                  "hold")
        for library in needed:
            if library not in own:
                found.add(f"{library}(){MARKER}")
        for library, names in versions.items():
            if library not in own:
                found.update(f"{library}({name}){MARKER}" for name in names)
    return sorted(found)


def tree_requires(root):
    """Reads the ELF files below root: returns the Requires of a package of them."""
    files_needs, own = [], set()
    for relative, name, data in elf.tree_files(root):
        own.add(name)
        try:
            loads = elf.load_needs(data)
            versions = elf.version_needs(data)
        except elf.DamagedElf:
            raise BundleError(f"{relative} is a damaged ELF file")
        if loads is not None:
            files_needs.append((loads[0], versions))
    return requires(files_needs, own)


# The characters of a library name or symbol version that a Requires line takes as they
# are: rpm reads blanks, commas, parentheses and '%' there.
REQUIRED_NAME = re.compile(r"[A-Za-z0-9._+-]+\Z")


def spec_escape(text):
    """Text for a spec file, where '%' starts a macro."""
    return text.replace("%", "%%")


def spec_description_problem(text):
    """Says why an extended description cannot go into a spec file, or returns None.
    rpm reads each line of the %description section after expanding its macros, so a
    line that then begins with '%' (after blanks) can start a section (%pre, %post: a
    script run as root) or be a conditional or %include, whatever escaping its '%' got."""
    for number, line in enumerate((text or "").split("\n"), 1):
        if line.lstrip().startswith("%"):
            return (f"bad long description: line {number}, '{fields.shown(line)}', begins "
                    "with '%', which an RPM spec file reads as a section or a directive: "
                    "begin it with another character")
    return None


def work_path_problem(directory):
    """Says why rpmbuild cannot work below directory (the one that holds the output, where
    the package is built), or returns None: rpmbuild expands macros in the paths it is
    given, so a '%' there would run as one."""
    if "%" in directory or fields.bad_character(directory) is not None:
        return (f"--rpm cannot build below {fields.shown(directory)}: rpmbuild reads '%' "
                "and control characters in its paths as macros and line ends; choose an "
                "--output in another directory")
    return None


def spec_text(name, rpm, requirements, files, replaces=()):
    """The .spec file of the package: its header, description and files (from the root);
    replaces are the packages it takes the place of."""
    long_description = rpm.long_description
    if long_description is None:
        long_description = (f"{name} is a Java application, started by its own launcher with "
                            f"the Java runtime it carries in /opt/{name}.")
    lines = [f"Name: {name}"]
    if rpm.epoch is not None:
        lines.append(f"Epoch: {rpm.epoch}")
    lines += [f"Version: {rpm.version}", f"Release: {rpm.release}",
              f"Summary: {spec_escape(rpm.synopsis)}", f"License: {spec_escape(rpm.license)}"]
    lines.append(f"Packager: {spec_escape(rpm.maintainer)}")
    # The dependencies are those below, not what rpm would find in the runtime (which
    # would also provide the runtime's own libraries to the whole system).
    lines.append("AutoReqProv: no")
    lines += [f"Requires: {r}" for r in requirements]
    lines += [f"{tag}: {p}" for p in replaces for tag in ("Conflicts", "Obsoletes")]
    lines += ["", "%description", spec_escape(long_description.strip("\n")), "",
              "%files", "%defattr(-,root,root,-)"]
    lines += files
    return "\n".join(lines) + "\n"


# Nothing of the build machine goes into the package: no debug package, no build-id
# links, no stripping or byte-compiling of the bundle; the times are SOURCE_DATE_EPOCH
# when it is set.
RPMBUILD_MACROS = {
    "debug_package": "%{nil}",
    "_build_id_links": "none",
    "__os_install_post": "%{nil}",
    "_binary_payload": "w6T.xzdio",
    "_rpmfilename": "%%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm",
}
REPRODUCIBLE_MACROS = {
    "use_source_date_epoch_as_buildtime": "1",
    "clamp_mtime_to_source_epoch": "1",
    "_buildhost": "reproducible",
}


def write_rpm(plan, root):
    """Builds the package of the tree that staging.staged_root staged, beside it; returns
    its path there (make_bundle moves it into place)."""
    rpm = plan.rpm
    name = plan.names.package  # /opt/NAME and the documentation are the package's
    plan.report.step(f"writing the package {os.path.basename(rpm.file)}")
    work = os.path.join(os.path.dirname(root), "rpm")
    os.mkdir(work)
    placed = os.path.join(root, "opt", name)
    commands = plan.names.commands
    reproducible.clamp_times(root, rpm.epoch_time)
    files = ([f"/opt/{name}"] + [f"/usr/bin/{command}" for command in commands]
             + [f"%dir /usr/share/doc/{name}",
              f"%doc /usr/share/doc/{name}/copyright"]
             + desktop.package_paths(plan.desktop, plan.name)
             + service.package_paths(plan.service, name))
    spec = os.path.join(work, name + ".spec")
    with open(spec, "w", encoding="utf-8") as f:
        f.write(spec_text(name, rpm, tree_requires(placed) + service.rpm_requires(plan.service),
                          files, plan.names.replaces)
                + service.rpm_scriptlets(plan.service, name))
    macros = dict(RPMBUILD_MACROS, _topdir=os.path.join(work, "top"), _rpmdir=work,
                  _tmppath=work)
    if rpm.epoch_time is not None:
        macros.update(REPRODUCIBLE_MACROS)
    command = [plan.host.program("rpmbuild"), "-bb", "--noclean", "--quiet",
               "--target", RPM_ARCHITECTURES[plan.target] + "-linux", "--buildroot", root]
    for macro, value in macros.items():
        command += ["--define", f"{macro} {value}"]
    result = run(plan.report, command + [spec])
    built = os.path.join(work, os.path.basename(rpm.file))
    if result.returncode != 0 or not os.path.isfile(built):
        raise failure("rpmbuild", result)
    return built


def check_launcher_names(launchers):
    """Refuses a further launcher whose /usr/bin link rpmbuild's %files list cannot name
    as it stands (rpm reads blanks, quotes, '%' and glob characters there)."""
    for launcher in launchers:
        if not RPM_NAME.match(launcher.name):
            raise BundleError(f"bad launcher name '{launcher.name}' for --rpm: {NAME_RULE}"
                              .replace("an RPM package name", "a launcher name"))


def check_rpm(options, name, target, output, epoch_time, host):
    """Returns the Rpm part of the plan, or None without --rpm."""
    if not options.rpm:
        for option in ("license", "rpm_output"):
            if getattr(options, option) is not None:
                raise BundleError(f"--{option.replace('_', '-')} needs --rpm")
        return None
    for option in ("app_version", "maintainer", "description"):
        if getattr(options, option) is None:
            raise BundleError(f"--rpm needs --{option.replace('_', '-')}")
    if not RPM_NAME.match(name):
        raise BundleError(f"bad RPM package name '{name}': {NAME_RULE}")
    parts = split_version(options.app_version)
    if parts is None:
        raise BundleError(f"bad RPM version '{options.app_version}': {VERSION_RULE}")
    problem = (deb.maintainer_problem(options.maintainer)
               or deb.synopsis_problem(options.description)
               or deb.long_description_problem(options.long_description)
               or spec_description_problem(options.long_description))
    if problem:
        raise BundleError(problem)
    license_name = DEFAULT_LICENSE if options.license is None else options.license.strip()
    problem = fields.line_problem("license", license_name)
    if not license_name or problem:
        raise BundleError(problem or f"bad license '{options.license}': the license is one line")
    problem = work_path_problem(os.path.dirname(os.path.abspath(output)))
    if problem:
        raise BundleError(problem)
    deb.check_copyright(options.copyright)
    directory = options.rpm_output or os.path.dirname(os.path.abspath(output))
    if missing_directory_problem(directory):
        raise BundleError(f"package directory {directory} is not a directory")
    epoch, version, release = parts
    file = os.path.join(directory, package_file_name(name, version, release, target))
    if os.path.lexists(file):
        raise BundleError(f"package {file} already exists")
    if host.program("rpmbuild") is None:
        raise BundleError("--rpm needs rpmbuild (the rpm package)")
    return Rpm(epoch=epoch, version=version, release=release,
               synopsis=options.description.strip(), long_description=options.long_description,
               license=license_name, maintainer=options.maintainer, copyright=options.copyright,
               file=file, epoch_time=epoch_time)
