"""--repository DIR, --signing-key KEYID and --sign: the packages added to signed package
repositories in DIR, and the RPM package signed.

    DIR/ID.asc        the signing key's public half, for the users (ID: DIR's name)
    DIR/ID.sources    the apt source (deb822) that names it with Signed-By
    DIR/ID.repo       the dnf/yum repository file
    DIR/deb/          a flat apt repository: the .deb files, Packages(.gz), Release,
                      InRelease and Release.gpg (apt-ftparchive, gpg)
    DIR/rpm/          the signed .rpm files and repodata/ (createrepo_c), whose
                      repomd.xml is signed too (repomd.xml.asc)

Either half is made on first use and then updated: the packages already there stay (so
users can go back to an earlier version) and a version already published is refused.
The key is the user's: a secret key in their GnuPG keyring (GNUPGHOME honoured), named as
for gpg --local-user; it is used where it lies, never made, copied or stored here, and
only its public half is exported."""
import dataclasses
import gzip
import os
import re
import shutil
import tempfile
import typing

from . import inputs
from .tools import BundleError, failure, missing_directory_problem, run

# The characters of a repository name in the .repo file's section and the file names.
REPOSITORY_ID = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*\Z")
# A URL's characters, without blanks, quotes, brackets or '$' (a variable for dnf).
URL = re.compile(r"(?:https?|ftp|file)://[A-Za-z0-9._~:/?#@!&'()*+,;=%-]+\Z")


@dataclasses.dataclass(frozen=True)
class Signing:
    """The key that signs: its fingerprint, and the gpg that holds it."""
    fingerprint: str
    gpg: str


@dataclasses.dataclass(frozen=True)
class Repository:
    """--repository: where, under what name, reached by users at what URL."""
    directory: str
    id: str
    url: str
    deb: bool
    rpm: bool
    apt_ftparchive: typing.Optional[str] = None  # the programs that make its indexes
    createrepo_c: typing.Optional[str] = None


@dataclasses.dataclass(frozen=True)
class Publishing:
    """The signing part of the plan: the key, whether the RPM package is signed, and the
    repository (or None)."""
    signing: Signing
    sign_rpm: bool
    repository: typing.Optional[Repository]


def add_options(parser):
    parser.add_argument("--repository", metavar="DIR",
                        help="add the packages (--deb, --rpm) to the signed apt and RPM "
                        "repositories in DIR, made on first use (needs --signing-key)")
    parser.add_argument("--repository-url", metavar="URL",
                        help="where users reach DIR, for the .repo and .sources files "
                        "(--repository; default: file://DIR)")
    parser.add_argument("--signing-key", metavar="KEYID",
                        help="the secret key of your GnuPG keyring (GNUPGHOME honoured) that "
                        "signs, named as for gpg --local-user (--repository, --sign)")
    parser.add_argument("--sign", action="store_true",
                        help="sign the RPM package (--rpm; with --repository its packages are "
                        "always signed)")


def check_publishing(options, deb_package, rpm_package, report, host):
    """Returns the Publishing part of the plan, or None without --repository and --sign."""
    if options.repository is None and not options.sign:
        for option in ("signing_key", "repository_url"):
            if getattr(options, option) is not None:
                raise BundleError(f"--{option.replace('_', '-')} needs --repository"
                                  + (" or --sign" if option == "signing_key" else ""))
        return None
    if options.repository_url is not None and options.repository is None:
        raise BundleError("--repository-url needs --repository")
    what = "--repository" if options.repository is not None else "--sign"
    if options.repository is not None and deb_package is None and rpm_package is None:
        raise BundleError("--repository needs --deb or --rpm: it publishes the packages")
    if options.sign and rpm_package is None and options.repository is None:
        raise BundleError("--sign needs --rpm: a Debian package is signed through its "
                          "repository (--repository)")
    if options.signing_key is None:
        raise BundleError(f"{what} needs --signing-key")
    if rpm_package is not None and host.program("rpmsign") is None:
        raise BundleError("signing the RPM package needs rpmsign (the rpm package)")
    signing = check_signing_key(options.signing_key, report, host)
    repository = None
    if options.repository is not None:
        repository = check_repository(options.repository, options.repository_url, deb_package,
                                      rpm_package, signing, report, host)
    return Publishing(signing=signing, sign_rpm=rpm_package is not None, repository=repository)


def check_signing_key(key, report, host):
    """Finds the one secret key that key names; returns it by its fingerprint."""
    if not key or key.startswith("-") or re.search(r"[\x00-\x1f\x7f]", key):
        raise BundleError(f"bad signing key '{key}': name a key by its fingerprint, key ID or "
                          "user ID, as for gpg --local-user")
    gpg = host.program("gpg")
    if gpg is None:
        raise BundleError("--signing-key needs gpg (the gpg package)")
    result = run(report, [gpg, "--batch", "--with-colons", "--list-secret-keys", "--", key])
    fingerprints = primary_fingerprints(result.stdout, "sec")
    home = os.environ.get("GNUPGHOME") or "~/.gnupg"
    if result.returncode != 0 or not fingerprints:
        raise BundleError(f"no secret key '{key}' in the GnuPG keyring of {home}")
    if len(fingerprints) > 1:
        raise BundleError(f"signing key '{key}' names {len(fingerprints)} secret keys in the "
                          f"GnuPG keyring of {home}: give a fingerprint")
    return Signing(fingerprint=fingerprints[0], gpg=gpg)


def key_fingerprints(signing, report, path):
    """The fingerprints of the primary keys in an exported key file."""
    result = run(report, [signing.gpg, "--batch", "--with-colons", "--show-keys", path])
    if result.returncode != 0:
        raise BundleError(f"cannot read key file {path}: gpg failed with status "
                          f"{result.returncode}")
    return primary_fingerprints(result.stdout, "pub")


def primary_fingerprints(listing, kind):
    """The fingerprints of the primary keys (records of kind "sec" or "pub") in gpg's
    --with-colons listing: each is the first "fpr" record after its key's."""
    found, expect = [], False
    for line in listing.splitlines():
        fields = line.split(":")
        if fields[0] == kind:
            expect = True
        elif fields[0] == "fpr" and expect:
            found.append(fields[9])
            expect = False
    return found


def check_published_files(directory, key):
    """Refuses a repository whose key or packages, which gpg, apt-ftparchive and
    createrepo_c read, are not regular files (a FIFO they would wait on, a device)."""
    files = [key] if os.path.lexists(key) else []
    for half, suffix in (("deb", ".deb"), ("rpm", ".rpm")):
        if os.path.isdir(os.path.join(directory, half)):
            files += sorted(entry.path for entry in os.scandir(os.path.join(directory, half))
                            if entry.name.endswith(suffix))
    for path in files:
        try:
            inputs.open_input(path).close()
        except inputs.InputError as error:
            raise BundleError(f"repository {directory}: {error}")


def check_repository(directory, url, deb_package, rpm_package, signing, report, host):
    directory = os.path.abspath(directory)
    name = os.path.basename(directory)
    if not REPOSITORY_ID.match(name):
        raise BundleError(f"bad repository directory {directory}: its name, which names the "
                          "repository, holds letters, digits and '.', '_', '-'")
    problem = missing_directory_problem(directory)
    if problem or (os.path.lexists(directory) and not os.path.isdir(directory)):
        raise BundleError(f"repository {directory} is not a directory")
    if url is None:
        url = "file://" + directory
    url = url.rstrip("/")
    if not URL.match(url):
        raise BundleError(f"bad repository URL '{url}': an http, https, ftp or file URL "
                          "without blanks, quotes, brackets or '$'")
    key = os.path.join(directory, name + ".asc")
    check_published_files(directory, key)
    if os.path.exists(key) and signing.fingerprint not in key_fingerprints(signing, report, key):
        raise BundleError(f"repository {directory} is signed with the key in {key}, not with "
                          f"{signing.fingerprint}")
    for package, half, tool in ((deb_package, "deb", "apt-ftparchive"),
                                (rpm_package, "rpm", "createrepo_c")):
        if package is None:
            continue
        published = os.path.join(directory, half, os.path.basename(package.file))
        if os.path.lexists(published):
            raise BundleError(f"package {os.path.basename(package.file)} is already in "
                              f"repository {directory}")
        if host.program(tool) is None:
            package_name = {"apt-ftparchive": "apt-utils", "createrepo_c": "createrepo-c"}[tool]
            raise BundleError(f"--repository needs {tool} (the {package_name} package)")
    return Repository(directory=directory, id=name, url=url, deb=deb_package is not None,
                      rpm=rpm_package is not None,
                      apt_ftparchive=host.program("apt-ftparchive"),
                      createrepo_c=host.program("createrepo_c"))


def sign_rpm(plan, package):
    """Signs a built RPM package in place (rpmsign, with the user's gpg and key)."""
    publishing = plan.publishing
    if publishing is None or not publishing.sign_rpm:
        return
    plan.report.step(f"signing {os.path.basename(package)}")
    signing = publishing.signing
    result = run(plan.report, [plan.host.program("rpmsign"), "--addsign",
                               "--define", f"_gpg_name {signing.fingerprint}",
                               "--define", f"__gpg {signing.gpg}", package])
    if result.returncode != 0:
        raise failure("rpmsign", result)


def gpg_sign(report, signing, mode, source, target):
    """Signs source into target: mode is --clearsign or --detach-sign."""
    result = run(report, [signing.gpg, "--batch", "--yes", "--armor", "--digest-algo", "SHA512",
                          "--local-user", signing.fingerprint, mode, "--output", target, source])
    if result.returncode != 0:
        raise failure("gpg", result)


def client_files(repository):
    """The .sources and .repo files that users install (the apt keyring path is where
    Debian keeps the keys of sources added by hand)."""
    rid, url = repository.id, repository.url
    sources = (f"Types: deb\nURIs: {url}/deb\nSuites: ./\n"
               f"Signed-By: /etc/apt/keyrings/{rid}.asc\n")
    repo = (f"[{rid}]\nname={rid}\nbaseurl={url}/rpm\nenabled=1\ngpgcheck=1\n"
            f"repo_gpgcheck=1\ngpgkey={url}/{rid}.asc\n")
    return {f"{rid}.sources": sources, f"{rid}.repo": repo}


def stage_deb(report, repository, signing, package, stage):
    """Copies the package into the apt repository and writes its new index and signatures
    into stage; returns the files to move from stage into the repository."""
    half = os.path.join(repository.directory, "deb")
    shutil.copyfile(package, os.path.join(half, os.path.basename(package)))
    result = run(report, [repository.apt_ftparchive, "packages", "."], cwd=half)
    if result.returncode != 0:
        raise failure("apt-ftparchive", result)
    with open(os.path.join(stage, "Packages"), "w", encoding="utf-8") as f:
        f.write(result.stdout)
    with open(os.path.join(stage, "Packages.gz"), "wb") as f:
        f.write(gzip.compress(result.stdout.encode("utf-8"), 9, mtime=0))
    result = run(report, [repository.apt_ftparchive, "-o", f"APT::FTPArchive::Release::Origin={repository.id}",
                          "-o", f"APT::FTPArchive::Release::Label={repository.id}",
                          "release", "."], cwd=stage)
    if result.returncode != 0:
        raise failure("apt-ftparchive", result)
    release = os.path.join(stage, "Release")
    with open(release, "w", encoding="utf-8") as f:
        f.write(result.stdout)
    gpg_sign(report, signing, "--clearsign", release, os.path.join(stage, "InRelease"))
    gpg_sign(report, signing, "--detach-sign", release, os.path.join(stage, "Release.gpg"))
    return [(os.path.join(stage, name), os.path.join(half, name))
            for name in ("Packages", "Packages.gz", "Release", "InRelease", "Release.gpg")]


def stage_rpm(report, repository, signing, package, stage):
    """Copies the package into the RPM repository and writes its new, signed repodata/
    into stage; returns what to move from stage into the repository."""
    half = os.path.join(repository.directory, "rpm")
    shutil.copyfile(package, os.path.join(half, os.path.basename(package)))
    command = [repository.createrepo_c, "--quiet", "--outputdir", stage]
    if os.path.isdir(os.path.join(half, "repodata")):
        command += ["--update", "--update-md-path", half]
    result = run(report, command + [half])
    if result.returncode != 0:
        raise failure("createrepo_c", result)
    repomd = os.path.join(stage, "repodata", "repomd.xml")
    gpg_sign(report, signing, "--detach-sign", repomd, repomd + ".asc")
    return [(os.path.join(stage, "repodata"), os.path.join(half, "repodata"))]


def publish(plan, packages):
    """Adds the built packages (.deb, .rpm paths) to the repository of the plan: the new
    indexes and signatures are made aside and moved in once all are made; on a failure
    the repository is left as it was."""
    publishing = plan.publishing
    if publishing is None or publishing.repository is None:
        return
    repository, signing = publishing.repository, publishing.signing
    plan.report.step(f"publishing to repository {repository.directory}")
    directory = repository.directory
    for half in ("deb", "rpm"):
        os.makedirs(os.path.join(directory, half), exist_ok=True)
    stage = tempfile.mkdtemp(prefix=".kelvo-bundle-", dir=directory)
    copied = []
    try:
        moves = []
        key = os.path.join(directory, repository.id + ".asc")
        if not os.path.exists(key):
            result = run(plan.report, [signing.gpg, "--batch", "--armor", "--export",
                                       signing.fingerprint])
            if result.returncode != 0 or not result.stdout:
                raise failure("gpg --export", result)
            moves.append((os.path.join(stage, "key.asc"), key))
            with open(moves[-1][0], "w", encoding="utf-8") as f:
                f.write(result.stdout)
        for file, text in client_files(repository).items():
            moves.append((os.path.join(stage, file), os.path.join(directory, file)))
            with open(moves[-1][0], "w", encoding="utf-8") as f:
                f.write(text)
        for package in packages:
            half = "deb" if package.endswith(".deb") else "rpm"
            copied.append(os.path.join(directory, half, os.path.basename(package)))
            part = os.path.join(stage, half)
            os.mkdir(part)
            moves += (stage_deb if half == "deb" else stage_rpm)(plan.report, repository,
                                                                 signing, package, part)
        for source, target in moves:
            if os.path.isdir(source) and os.path.isdir(target):
                os.rename(target, os.path.join(stage, "old"))
            os.rename(source, target)
        copied = []
    finally:
        for path in copied:
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(stage, ignore_errors=True)
