"""File associations of the desktop entry (--file-associations FILE): each FILE a
properties file, as jpackage takes it, with a mime-type, its extensions, a description
and an icon. The entry names the types in MimeType= and takes the files in Exec (%F);
a type that the build machine's shared MIME database does not have gets a definition
in the packages' /usr/share/mime/packages/NAME.xml (its comment, its globs, its icon,
installed in the hicolor theme's mimetypes directory)."""
import dataclasses
import os
import re
import shutil
import typing
from xml.sax.saxutils import escape, quoteattr

from . import inputs
from .tools import BundleError

KEYS = ("mime-type", "extension", "description", "icon")
# RFC 6838's names: no blank, ';', quote or markup character can enter a desktop entry or
# the XML through them.
MIME_NAME = r"[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}"
MIME_TYPE = re.compile(MIME_NAME + "/" + MIME_NAME + r"\Z")
EXTENSION = re.compile(r"[A-Za-z0-9][A-Za-z0-9_+-]*(?:\.[A-Za-z0-9_+-]+)*\Z")
# The largest properties file read: a few keys.
FILE_LIMIT = 64 << 10
ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "f": "\f"}
MIME_XML = "http://www.freedesktop.org/standards/shared-mime-info"


@dataclasses.dataclass(frozen=True)
class Association:
    mime_type: str
    extensions: typing.Tuple[str, ...]
    description: typing.Optional[str]
    icon: typing.Optional[str]
    icon_size: typing.Optional[int]
    new: bool  # the shared MIME database of the build machine lacks the type


def add_options(parser):
    parser.add_argument("--file-associations", action="append", default=[],
                        dest="file_associations", metavar="FILE",
                        help="a file type that the desktop entry opens (repeatable; --desktop): "
                        "a properties file with mime-type, extension (several separated by "
                        "blanks or commas), description and icon (a PNG)")


def properties(text):
    """The keys and values of a Java properties file; raises ValueError for a bad escape."""
    found = {}
    logical, pending = [], ""
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = line.lstrip(" \t\f")  # a continued line's leading blanks too
        if not pending and (not line or line[0] in "#!"):
            continue
        trailing = len(line) - len(line.rstrip("\\"))
        if trailing % 2:
            pending += line[:-1]
            continue
        logical.append(pending + line)
        pending = ""
    if pending:
        logical.append(pending)
    for line in logical:
        key, at = unescape_until(line, 0, "=: \t\f")
        while at < len(line) and line[at] in " \t\f":
            at += 1
        if at < len(line) and line[at] in "=:":
            at += 1
        while at < len(line) and line[at] in " \t\f":
            at += 1
        value, _ = unescape_until(line, at, "")
        found.setdefault(key, value)
    return found


def unescape_until(text, at, stops):
    out = []
    while at < len(text) and text[at] not in stops:
        c = text[at]
        at += 1
        if c != "\\" or at == len(text):
            out.append(c)
            continue
        c = text[at]
        at += 1
        if c == "u":
            digits = text[at:at + 4]
            if not re.fullmatch(r"[0-9A-Fa-f]{4}", digits):
                raise ValueError(f"bad \\u escape '\\u{digits}'")
            out.append(chr(int(digits, 16)))
            at += 4
        else:
            out.append(ESCAPES.get(c, c))
    return "".join(out), at


def read_text(path):
    """The text of a small regular file, read without blocking."""
    try:
        with inputs.open_input(path) as f:
            data = f.read(FILE_LIMIT + 1)
    except inputs.InputError as error:
        if error.kind is not None:
            raise BundleError(f"--file-associations {path} is not a regular file")
        raise BundleError(f"--file-associations {path}: {error.reason}")
    except OSError as error:
        raise BundleError(f"--file-associations {path}: {error.strerror}")
    if len(data) > FILE_LIMIT:
        raise BundleError(f"--file-associations {path} is larger than 64 KiB")
    return data.decode("latin-1")  # as java.util.Properties reads a stream


def known_types():
    """The types that the build machine's shared MIME database has (its mime/types files)."""
    dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    known = set()
    for directory in dirs.split(":"):
        try:
            text = inputs.read_text(os.path.join(directory, "mime", "types"), FILE_LIMIT << 4)
        except inputs.InputError:
            continue
        known.update(line.strip() for line in text.splitlines())
    return known


def read_association(path, known, icon_size):
    """Reads and checks one --file-associations FILE; icon_size checks a PNG icon."""
    try:
        found = properties(read_text(path))
    except ValueError as error:
        raise BundleError(f"--file-associations {path}: {error}")
    where = f"--file-associations {path}"
    for key in found:
        if key not in KEYS:
            raise BundleError(f"{where}: unknown key '{key}' (the keys are {', '.join(KEYS)})")
    mime_type = found.get("mime-type", "").strip()
    if not mime_type:
        raise BundleError(f"{where}: no mime-type")
    if not MIME_TYPE.match(mime_type):
        raise BundleError(f"{where}: bad mime-type '{mime_type}': one type, TYPE/SUBTYPE of "
                          "letters, digits and !#$&^_.+-")
    extensions = tuple(e for e in re.split(r"[\s,]+", found.get("extension", "")) if e)
    for extension in extensions:
        if not EXTENSION.match(extension):
            raise BundleError(f"{where}: bad extension '{extension}': letters, digits and "
                              "_+-, parts separated by '.', without the leading '.'")
    description = found.get("description", "").strip() or None
    if description is not None and (any(ord(c) < 32 or c == "\x7f" for c in description)):
        raise BundleError(f"{where}: the description is one line of text, without control "
                          "characters")
    icon = found.get("icon", "").strip() or None
    new = mime_type not in known
    return Association(mime_type=mime_type, extensions=extensions, description=description,
                       icon=icon, icon_size=icon_size(icon) if icon is not None else None,
                       new=new)


def check_associations(paths, report, icon_size):
    """Returns the association of each --file-associations FILE; warns of what the
    shared MIME database of a type it already has decides."""
    known = known_types()
    found = []
    for path in paths:
        association = read_association(path, known, icon_size)
        if any(a.mime_type == association.mime_type for a in found):
            raise BundleError(f"--file-associations {path}: {association.mime_type} is "
                              "associated twice")
        if not association.new and (association.extensions or association.description
                                    or association.icon):
            report.warn(f"--file-associations {path}: the shared MIME database has "
                        f"{association.mime_type} already: its extensions, description and "
                        "icon are left to it")
        found.append(association)
    return tuple(found)


def icon_name(name, association):
    """The icon of a new type: the application's name before the type's, so that it is
    the application's own."""
    return f"{name}-{association.mime_type.replace('/', '-')}"


def mime_info(name, associations):
    """The shared MIME-info file of the new types, or None when there are none."""
    lines = []
    for a in associations:
        if not a.new:
            continue
        lines.append(f"  <mime-type type={quoteattr(a.mime_type)}>")
        lines.append(f"    <comment>{escape(a.description or a.mime_type)}</comment>")
        if a.icon is not None:
            lines.append(f"    <icon name={quoteattr(icon_name(name, a))}/>")
        lines += [f"    <glob pattern={quoteattr('*.' + e)}/>" for e in a.extensions]
        lines.append("  </mime-type>")
    if not lines:
        return None
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<mime-info xmlns="{MIME_XML}">\n' + "\n".join(lines) + "\n</mime-info>\n")


def files(name, associations):
    """The package's files for the associations: (path from the root, text or the file to
    copy)."""
    found = []
    text = mime_info(name, associations)
    if text is not None:
        found.append((f"usr/share/mime/packages/{name}.xml", text))
    for a in associations:
        if a.new and a.icon is not None:
            size = f"{a.icon_size}x{a.icon_size}"
            found.append((f"usr/share/icons/hicolor/{size}/mimetypes/{icon_name(name, a)}.png",
                          a.icon))
    return found


def install(name, associations, root):
    """Puts the associations' files into a package's root."""
    for path, source in files(name, associations):
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if path.endswith(".xml"):
            with open(target, "w", encoding="utf-8") as f:
                f.write(source)
        else:
            shutil.copyfile(source, target)
