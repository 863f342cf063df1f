"""Application files (--app-content PATH): a file or a directory tree copied into the
bundle under its own name, beside the launcher, where the program finds it as
$APPDIR/NAME. Nothing outside the tree is read: a symbolic link that stays inside it is
kept as a relative link, one that leads out of it (or to nothing) is left out with a
warning, never followed; a device, FIFO or socket is refused."""
import dataclasses
import os
import shutil
import stat
import typing

from .tools import BundleError

FILE, DIRECTORY, LINK = "file", "directory", "link"


@dataclasses.dataclass(frozen=True)
class Content:
    """One --app-content: its name in the bundle and what it holds, each entry a path
    relative to the bundle, its kind, and the source file or the link's target."""
    name: str
    entries: typing.Tuple[typing.Tuple[str, str, str], ...]


def add_options(parser):
    parser.add_argument("--app-content", action="append", default=[], dest="app_content",
                        metavar="PATH",
                        help="a file or directory tree copied into the bundle as NAME, the last "
                        "part of PATH (repeatable); the program finds it as $APPDIR/NAME (in a "
                        "--vm-arg such as -Dapp.home=$APPDIR/NAME); links inside a tree are "
                        "kept, links out of it left out")


def shown(path):
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def tree_entries(root, name, report):
    """The entries of the tree at root (a real path), to be copied as name; warns of each
    link left out."""
    found = [(name, DIRECTORY, root)]
    pending = [(root, name)]
    while pending:
        directory, place = pending.pop()
        try:
            listing = sorted(os.scandir(directory), key=lambda e: e.name)
        except OSError as error:
            raise BundleError(f"--app-content {shown(directory)}: {error.strerror}")
        for entry in listing:
            position = f"{place}/{entry.name}"
            mode = entry.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                target = os.path.realpath(entry.path)
                inside = (target + os.sep).startswith(root + os.sep)
                if not inside or not os.path.exists(target):
                    where = "out of the tree" if not inside else "to nothing"
                    report.warn(f"--app-content: {shown(position)} is a link {where} (to "
                                f"{shown(os.readlink(entry.path))}): left out")
                    continue
                found.append((position, LINK, os.path.relpath(target, directory)))
            elif stat.S_ISDIR(mode):
                found.append((position, DIRECTORY, entry.path))
                pending.append((entry.path, position))
            elif stat.S_ISREG(mode):
                found.append((position, FILE, entry.path))
            else:
                raise BundleError(f"--app-content {shown(entry.path)} is neither a file, a "
                                  "directory nor a link: only those are copied")
    return tuple(found)


def check_contents(paths, taken, report):
    """Returns the Content of each --app-content PATH; taken are the names that the
    bundle's own files and launchers have."""
    contents, names = [], set(taken)
    for path in paths:
        name = os.path.basename(os.path.normpath(path))
        if not os.path.lexists(path):
            raise BundleError(f"--app-content {shown(path)} not found")
        if name in ("", ".", "..", os.sep) or name.startswith("."):
            raise BundleError(f"--app-content {shown(path)}: its name in the bundle would be "
                              f"'{shown(name)}': name a file or directory that does not start "
                              "with '.'")
        try:
            name.encode("utf-8")
        except UnicodeEncodeError:
            raise BundleError(f"--app-content {shown(path)}: the name is not UTF-8: rename it")
        if name in names:
            raise BundleError(f"--app-content {shown(path)}: the name {name} is taken in the "
                              "bundle (by its own files, a launcher or another --app-content)")
        names.add(name)
        root = os.path.realpath(path)
        if os.path.isdir(root):
            entries = tree_entries(root, name, report)
        elif os.path.isfile(root):
            entries = ((name, FILE, root),)
        else:
            raise BundleError(f"--app-content {shown(path)} is neither a file nor a directory")
        contents.append(Content(name=name, entries=entries))
    return tuple(contents)


def add_contents(contents, bundle):
    """Copies the application files into the bundle."""
    for content in contents:
        for position, kind, source in content.entries:
            target = os.path.join(bundle, position)
            if kind == DIRECTORY:
                os.mkdir(target)
            elif kind == LINK:
                os.symlink(source, target)
            else:
                shutil.copyfile(source, target)
                shutil.copymode(source, target)
