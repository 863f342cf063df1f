"""The files kelvo-bundle reads from its inputs and from bundles, read as the launcher
reads its configuration: opened without blocking, taken only when it is a regular file
(a FIFO, a device, a directory or a link loop is refused at once) and never beyond the
launcher's own limit, 64 MiB; jars are opened the same way and their entries read to
the same limit."""
import contextlib
import os
import stat
import zipfile
import zlib

from .tools import BundleError

# The largest file (or jar entry) read: the launcher's own limit for its input files.
LIMIT = 64 << 20
KINDS = ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
         (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
         (stat.S_ISSOCK, "a socket"))
# What zipfile raises for a damaged archive or entry, besides BadZipFile.
ZIP_ERRORS = (zipfile.BadZipFile, zlib.error, EOFError, ValueError, NotImplementedError,
              RuntimeError, OverflowError)


class InputError(BundleError):
    """A file that cannot be read: "cannot read PATH: REASON"; reason alone is the why."""

    def __init__(self, path, reason, kind=None):
        super().__init__(f"cannot read {path}: {reason}")
        self.path = path
        self.reason = reason
        self.kind = kind  # what the file is when it is no regular file


def kind(mode):
    for test, name in KINDS:
        if test(mode):
            return name
    return "no regular file"


def listed_file(entry):
    """Whether an entry of os.scandir is a regular file, through links; a link in a loop,
    which DirEntry.is_file raises for, is an InputError."""
    try:
        return entry.is_file()
    except OSError as error:
        raise InputError(entry.path, error.strerror or str(error))


def open_input(path):
    """Opens a regular file for reading without blocking on it; returns a binary file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        raise InputError(path, error.strerror or str(error))
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            raise InputError(path, f"{kind(mode)}, not a regular file", kind(mode))
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_input(path, limit=LIMIT):
    """Returns the bytes of a regular file of at most limit bytes."""
    with open_input(path) as f:
        if os.fstat(f.fileno()).st_size > limit:
            raise InputError(path, f"larger than {limit >> 20} MiB")
        try:
            data = f.read(limit + 1)
        except OSError as error:
            raise InputError(path, error.strerror or str(error))
    if len(data) > limit:
        raise InputError(path, f"larger than {limit >> 20} MiB")
    return data


def read_text(path, limit=LIMIT):
    """Returns the text of a regular UTF-8 file of at most limit bytes."""
    try:
        return read_input(path, limit).decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError(path, f"not UTF-8 text (byte {error.start + 1})")


@contextlib.contextmanager
def open_jar(path):
    """Opens a jar (a regular file) as a zip archive; a damaged one raises BadZipFile."""
    with open_input(path) as f:
        try:
            archive = zipfile.ZipFile(f)
        except ZIP_ERRORS as error:
            raise zipfile.BadZipFile(str(error))
        with archive:
            yield archive


def entry_start(archive, name, size):
    """Returns the first size bytes of an entry of an open jar."""
    try:
        with archive.open(name) as f:
            return f.read(size)
    except ZIP_ERRORS as error:
        raise zipfile.BadZipFile(f"{name}: {error}")


def read_entry(archive, name, limit=LIMIT):
    """Returns the bytes of an entry of an open jar, at most limit of them; a damaged or
    larger entry raises BadZipFile."""
    try:
        with archive.open(name) as f:
            data = f.read(limit + 1)
    except ZIP_ERRORS as error:
        raise zipfile.BadZipFile(f"{name}: {error}")
    if len(data) > limit:
        raise zipfile.BadZipFile(f"{name} is larger than {limit >> 20} MiB")
    return data
