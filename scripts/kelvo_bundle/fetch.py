"""Fetching Debian packages for a target: downloaded with a private apt configuration
(its own package lists, cache and an empty dpkg status, over the system's sources), so
that neither root nor an added dpkg architecture is needed, and unpacked into a tree.

    python3 -m kelvo_bundle.fetch ARCH PLACE WANTED PACKAGE...

fetches the packages for ARCH into the new directory PLACE, which must then hold WANTED
(scripts/lib/arm64-runtime.sh fetches the arm64 Java runtime so)."""
import os
import pwd
import shutil
import sys
import tempfile

from .host import resolve_host
from .tools import NORMAL, BundleError, Reporter, failure, run


def fetch_debian_packages(report, host, packages, arch, place, wanted):
    """Downloads Debian packages for arch and unpacks them into the new directory place,
    which must then hold wanted."""
    for tool in ("apt-get", "dpkg-deb"):
        if host.program(tool) is None:
            raise BundleError(f"fetching needs {tool} (Debian's package tools)")
    apt_get, dpkg_deb = host.program("apt-get"), host.program("dpkg-deb")
    parent = os.path.dirname(os.path.abspath(place))
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".fetch-", dir=parent)
    try:
        apt = os.path.join(work, "apt")
        for sub in ("lists/partial", "archives/partial", "debs"):
            os.makedirs(os.path.join(apt, sub))
        status = os.path.join(apt, "status")
        open(status, "w").close()
        options = ["-q", "-o", f"Dir::State={apt}", "-o", f"Dir::State::Lists={apt}/lists",
                   "-o", f"Dir::State::status={status}", "-o", f"Dir::Cache={apt}",
                   "-o", f"Dir::Cache::archives={apt}/archives", "-o", f"APT::Architecture={arch}",
                   "-o", f"APT::Architectures={arch}", "-o", "Debug::NoLocking=1",
                   "-o", f"APT::Sandbox::User={pwd.getpwuid(os.getuid()).pw_name}"]
        for command in ([apt_get, *options, "update"],
                        [apt_get, *options, "download", *packages]):
            result = run(report, command, cwd=os.path.join(apt, "debs"))
            if result.returncode != 0:
                raise failure(f"fetching {', '.join(packages)} for {arch}", result)
        tree = os.path.join(work, "tree")
        for deb in sorted(os.listdir(os.path.join(apt, "debs"))):
            result = run(report, [dpkg_deb, "-x", os.path.join(apt, "debs", deb), tree])
            if result.returncode != 0:
                raise failure(f"unpacking {deb}", result)
        relink_into_tree(tree)
        if not os.path.isdir(os.path.join(tree, wanted)):
            raise BundleError(f"the packages {', '.join(packages)} hold no {wanted}")
        shutil.rmtree(place, ignore_errors=True)
        os.rename(tree, place)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def relink_into_tree(tree):
    """Points the packages' links into the system (their configuration in /etc) at the
    unpacked copy."""
    for top, dirs, names in os.walk(tree):
        for name in dirs + names:
            link = os.path.join(top, name)
            if not os.path.islink(link):
                continue
            target = os.readlink(link)
            if os.path.isabs(target) and os.path.lexists(tree + target):
                os.remove(link)
                os.symlink(os.path.relpath(tree + target, top), link)


def main(argv):
    if len(argv) < 4:
        print("usage: python3 -m kelvo_bundle.fetch ARCH PLACE WANTED PACKAGE...", file=sys.stderr)
        return 2
    arch, place, wanted, *packages = argv
    try:
        fetch_debian_packages(Reporter(NORMAL), resolve_host(), packages, arch, place, wanted)
    except BundleError as error:
        sys.stderr.write(error.output)
        print(f"kelvo_bundle.fetch: error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
