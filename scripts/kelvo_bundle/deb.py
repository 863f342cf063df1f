"""The Debian package of a bundle (--deb): the bundle under /opt/NAME, /usr/bin/NAME a
link to its launcher (which finds the bundle through /proc/self/exe, that is through the
link), and the packages its ELF files need at load time as dependencies."""
import dataclasses
import email.utils
import gzip
import hashlib
import os
import re
import shutil
import textwrap
import time
import typing

from . import elf, fields, inputs, reproducible, service, staging
from .tools import BundleError, failure, missing_directory_problem, run

DEB_ARCHITECTURES = {"linux-x86_64": "amd64", "linux-aarch64": "arm64"}
DEB_NAME = re.compile(r"[a-z0-9][a-z0-9+.-]+\Z")
# [epoch:]upstream[-revision]: a hyphen in the upstream part only with a revision.
DEB_VERSION = re.compile(r"(?:[0-9]+:)?(?:[0-9][A-Za-z0-9.+~-]*-[A-Za-z0-9.+~]+|[0-9][A-Za-z0-9.+~]*)\Z")
DEB_MAINTAINER = re.compile(r"[^<>,\s][^<>,\n]* <[^<>@\s]+@[^<>@\s]+>\Z")
DEB_SECTIONS = {"admin", "comm", "database", "devel", "doc", "editors", "education", "games",
                "graphics", "java", "mail", "math", "misc", "net", "science", "sound", "text",
                "utils", "video", "web", "x11"}
SYNOPSIS_LIMIT = 80
# The Debian 12 package that provides each library a runtime's ELF files may need: the
# glibc libraries (every runtime), zlib (libzip.so), the C++ runtime (a few JDK
# libraries) and what java.desktop and the smart-card module load. A library the
# runtime holds itself needs no package.
SONAME_PACKAGES = {
    "libc.so.6": "libc6", "libm.so.6": "libc6", "libdl.so.2": "libc6",
    "libpthread.so.0": "libc6", "librt.so.1": "libc6", "libresolv.so.2": "libc6",
    "ld-linux-x86-64.so.2": "libc6", "ld-linux-aarch64.so.1": "libc6",
    "libz.so.1": "zlib1g",
    "libstdc++.so.6": "libstdc++6", "libgcc_s.so.1": "libgcc-s1",
    "libX11.so.6": "libx11-6", "libXext.so.6": "libxext6", "libXi.so.6": "libxi6",
    "libXrender.so.1": "libxrender1", "libXtst.so.6": "libxtst6",
    "libasound.so.2": "libasound2", "libfreetype.so.6": "libfreetype6",
    "libfontconfig.so.1": "libfontconfig1", "liblcms2.so.2": "liblcms2-2",
    "libjpeg.so.62": "libjpeg62-turbo", "libpng16.so.16": "libpng16-16",
    "libgif.so.7": "libgif7", "libharfbuzz.so.0": "libharfbuzz0b",
    "libpcsclite.so.1": "libpcsclite1",
    "libglib-2.0.so.0": "libglib2.0-0", "libgobject-2.0.so.0": "libglib2.0-0",
    "libgio-2.0.so.0": "libglib2.0-0", "libgthread-2.0.so.0": "libglib2.0-0",
    "libatk-1.0.so.0": "libatk1.0-0", "libatk-bridge-2.0.so.0": "libatk-bridge2.0-0",
}
# What lintian would report that the package does on purpose, with the reasons.
LINTIAN_OVERRIDES = """\
# A self-contained application bundle: the launcher opens its Java runtime and its jars
# relative to its own directory, /opt/{name}, the place for add-on application packages.
{name}: dir-or-file-in-opt [opt/{name}/*]
# The Java runtime keeps its symbol tables, as Debian's own runtime package does, so that
# the JVM's error reports name its functions.
{name}: unstripped-binary-or-object [opt/{name}/jre/*]
"""
NAME_RULE = ("a Debian package name is two or more lowercase letters, digits and '+', '-', "
             "'.', starting with a letter or digit")
VERSION_RULE = ("a Debian version starts with a digit and holds letters, digits and '.', "
                "'+', '~' ('-' only before a revision, ':' only after an epoch)")


@dataclasses.dataclass(frozen=True)
class Deb:
    """--deb: the package's control data and where it goes."""
    version: str
    maintainer: str
    synopsis: str
    long_description: typing.Optional[str]
    section: str
    copyright: typing.Optional[str]
    file: str


def name_problem(name):
    """Says why a name is no Debian package name, or returns None."""
    return None if DEB_NAME.match(name) else f"bad package name '{name}': {NAME_RULE}"


def version_problem(version):
    """Says why a version is no Debian version, or returns None."""
    return None if DEB_VERSION.match(version) else f"bad package version '{version}': {VERSION_RULE}"


def maintainer_problem(maintainer):
    if DEB_MAINTAINER.match(maintainer) and fields.bad_character(maintainer) is None:
        return None
    return (f"bad maintainer '{fields.shown(maintainer)}': give a name and an address on one "
            "line, as 'Jane Doe <jane@example.org>'")


def synopsis_problem(description):
    synopsis = description.strip()
    if synopsis and fields.bad_character(synopsis) is None and len(synopsis) <= SYNOPSIS_LIMIT:
        return None
    return (f"bad description '{fields.shown(description)}': the synopsis is one line of 1 to "
            f"{SYNOPSIS_LIMIT} characters (--long-description gives more)")


def long_description_problem(text):
    """Says why an extended description cannot be written (it holds a control character
    other than line feeds and tabs), or returns None."""
    return None if text is None else fields.text_problem("long description", text)


def package_file_name(name, version, target):
    """NAME_VERSION_ARCH.deb, the version without its epoch."""
    return f"{name}_{version.split(':', 1)[-1]}_{DEB_ARCHITECTURES[target]}.deb"


def description_field(name, synopsis, long_description):
    """Returns the Description field: the synopsis, then the extended text's paragraphs
    (separated by blank lines) filled to 79 columns; a line that starts with a blank is
    kept as it is. No line of it is blank or a lone '.', which end or separate
    paragraphs in a control file: a word '.' alone on a line is written as a line kept
    as it is."""
    text = long_description
    if text is None:
        text = (f"{name} is a Java application, started by its own launcher with the "
                f"Java runtime it carries in /opt/{name}.")
    paragraphs = [[]]
    for line in text.split("\n"):
        if line.strip():
            paragraphs[-1].append(line)
        elif paragraphs[-1]:
            paragraphs.append([])
    lines = [f"Description: {synopsis.strip()}"]
    for paragraph in (p for p in paragraphs if p):
        if lines[1:]:
            lines.append(" .")
        words = []
        for line in paragraph + [None]:
            if line is None or line.startswith((" ", "\t")):
                lines.extend("  ." if w == "." else " " + w
                             for w in textwrap.wrap(" ".join(words), 78))
                words = []
                if line is not None:
                    lines.append(" " + line.rstrip())
            else:
                words.append(line.strip())
    return "\n".join(lines)


def depends_field(needs, own):
    """Returns the Depends field for what ELF files need: needs maps each library to the
    file that needs it, with "GLIBC_2.x" versions under the key None; own names the
    libraries the bundle holds itself."""
    packages = set()
    for library, user in sorted((k, v) for k, v in needs.items() if k is not None):
        if library in own:
            continue
        if library not in SONAME_PACKAGES:
            raise BundleError(f"{user} needs {fields.shown(library)}, and no Debian package is "
                              "known to provide it")
        packages.add(SONAME_PACKAGES[library])
    packages.add("libc6")
    glibc = max((tuple(int(n) for n in v[len("GLIBC_"):].split("."))
                 for v in needs.get(None, ())), default=None)
    return ", ".join(f"{p} (>= {'.'.join(map(str, glibc))})" if p == "libc6" and glibc else p
                     for p in sorted(packages))


def tree_needs(root):
    """Reads the ELF files below root: returns what depends_field takes."""
    needs, versions, own = {}, set(), set()
    for relative, name, data in elf.tree_files(root):
        own.add(name)
        try:
            found = elf.load_needs(data)
        except elf.DamagedElf:
            raise BundleError(f"{relative} is a damaged ELF file")
        if found is None:
            continue
        for library in found[0]:
            needs.setdefault(library, relative)
        versions |= found[1]
    needs[None] = versions
    return needs, own


def installed_size(root):
    """Returns the size in KiB that dpkg reports: each file rounded up (a file under several
    names, as further launchers are, once), one per other entry."""
    total = 0
    seen = set()
    for directory, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                status = os.stat(path)
                if (status.st_dev, status.st_ino) not in seen:
                    seen.add((status.st_dev, status.st_ino))
                    total += (status.st_size + 1023) // 1024
            else:
                total += 1
    return total


def changelog(name, version, maintainer, when):
    """Returns the gzipped changelog of the one version packaged, dated when."""
    text = (f"{name} ({version}) unstable; urgency=medium\n\n"
            f"  * Packaged with kelvo-bundle.\n\n"
            f" -- {maintainer}  {email.utils.formatdate(when)}\n")
    return gzip.compress(text.encode("utf-8"), 9, mtime=0)


def md5sums(root):
    lines = []
    for directory, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not (directory == root and d == "DEBIAN"))
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.islink(path):
                continue
            digest = hashlib.md5()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            lines.append(f"{digest.hexdigest()}  {os.path.relpath(path, root)}\n")
    return "".join(lines)


PACKAGE_OPTIONS = ["maintainer", "description", "long_description", "copyright"]
DEB_OPTIONS = ["section", "deb_output"]


def check_deb(options, name, target, output, host):
    if not options.deb:
        for option in PACKAGE_OPTIONS if not options.rpm else []:
            if getattr(options, option) is not None:
                raise BundleError(f"--{option.replace('_', '-')} needs --deb or --rpm")
        for option in DEB_OPTIONS:
            if getattr(options, option) is not None:
                raise BundleError(f"--{option.replace('_', '-')} needs --deb")
        return None
    for option in ("app_version", "maintainer", "description"):
        if getattr(options, option) is None:
            raise BundleError(f"--deb needs --{option.replace('_', '-')}")
    problem = (name_problem(name) or version_problem(options.app_version)
               or maintainer_problem(options.maintainer)
               or synopsis_problem(options.description)
               or long_description_problem(options.long_description))
    if problem:
        raise BundleError(problem)
    if options.section is not None and options.section not in DEB_SECTIONS:
        raise BundleError(f"bad section '{options.section}': choose from "
                          f"{', '.join(sorted(DEB_SECTIONS))}")
    check_copyright(options.copyright)
    directory = options.deb_output or os.path.dirname(os.path.abspath(output))
    if missing_directory_problem(directory):
        raise BundleError(f"package directory {directory} is not a directory")
    file = os.path.join(directory, package_file_name(name, options.app_version, target))
    if os.path.lexists(file):
        raise BundleError(f"package {file} already exists")
    if host.program("dpkg-deb") is None:
        raise BundleError("--deb needs dpkg-deb (Debian's dpkg package)")
    return Deb(version=options.app_version, maintainer=options.maintainer,
               synopsis=options.description.strip(), long_description=options.long_description,
               section=options.section or "misc", copyright=options.copyright, file=file)



def check_copyright(copyright):
    """Refuses a --copyright file (of either package) that is missing or cannot be read
    as text."""
    if copyright is None:
        return
    if not os.path.lexists(copyright):
        raise BundleError(f"copyright file {copyright} not found")
    try:
        inputs.read_text(copyright)
    except inputs.InputError as error:
        raise BundleError(f"copyright file {error.path}: {error.reason}")


def write_deb(plan, root):
    """Builds the package of the tree that staging.staged_root staged, beside it, with
    the files that only the Debian package has (taken away again after); returns its path
    there and the place make_bundle moves it to (None without --deb)."""
    deb = plan.deb
    if deb is None:
        return None
    name = plan.names.package  # /opt/NAME and the documentation are the package's
    plan.report.step(f"writing the package {os.path.basename(deb.file)}")
    work = os.path.dirname(root)
    placed = os.path.join(root, "opt", name)
    doc = os.path.join(root, "usr", "share", "doc", name)
    # A version with a revision is a package of upstream software, one without is native.
    log = os.path.join(doc, "changelog.Debian.gz" if "-" in deb.version else "changelog.gz")
    lintian = os.path.join(root, "usr", "share", "lintian")
    debian = os.path.join(root, "DEBIAN")
    try:
        # Dated SOURCE_DATE_EPOCH when set, for a reproducible package.
        when = int(time.time()) if plan.epoch is None else plan.epoch
        with open(log, "wb") as f:
            f.write(changelog(name, deb.version, deb.maintainer, when))
        overrides = os.path.join(lintian, "overrides")
        os.makedirs(overrides)
        with open(os.path.join(overrides, name), "w", encoding="utf-8") as f:
            f.write(LINTIAN_OVERRIDES.format(name=name))
        staging.normalize_modes(root)
        control = [
            f"Package: {name}",
            f"Version: {deb.version}",
            f"Architecture: {DEB_ARCHITECTURES[plan.target]}",
            f"Maintainer: {deb.maintainer}",
            f"Installed-Size: {installed_size(root)}",
            f"Depends: {depends_field(*tree_needs(placed))}{service.deb_depends(plan.service)}",
            *(f"{field}: {', '.join(plan.names.replaces)}"
              for field in ("Conflicts", "Replaces") if plan.names.replaces),
            f"Section: {deb.section}",
            "Priority: optional",
            description_field(name, deb.synopsis, deb.long_description),
        ]
        os.mkdir(debian)
        with open(os.path.join(debian, "control"), "w", encoding="utf-8") as f:
            f.write("\n".join(control) + "\n")
        with open(os.path.join(debian, "md5sums"), "w", encoding="utf-8") as f:
            f.write(md5sums(root))
        os.chmod(os.path.join(debian, "control"), 0o644)
        os.chmod(os.path.join(debian, "md5sums"), 0o644)
        for script, text in service.deb_scripts(plan.service, name).items():
            with open(os.path.join(debian, script), "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(os.path.join(debian, script), 0o755)
        reproducible.clamp_times(root, plan.epoch)
        built = os.path.join(work, os.path.basename(deb.file))
        result = run(plan.report, [plan.host.program("dpkg-deb"), "--build", "--root-owner-group",
                                   root, built])
        if result.returncode != 0:
            raise failure("dpkg-deb", result)
        return built, deb.file
    finally:
        # The other packages are made of the same tree, without these.
        if os.path.lexists(log):
            os.remove(log)
        shutil.rmtree(lintian, ignore_errors=True)
        shutil.rmtree(debian, ignore_errors=True)
