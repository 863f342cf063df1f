"""The desktop entry and icon of a package (--desktop, --icon): NAME.desktop under
/usr/share/applications, which starts /usr/bin/NAME, and the PNG icon under the
hicolor theme's directory of its size, /usr/share/icons/hicolor/SIZExSIZE/apps/NAME.png;
and for each further launcher that asks for one (linux-shortcut), LAUNCHER.desktop, which
starts /usr/bin/LAUNCHER with the same comment, categories and icon."""
import dataclasses
import os
import re
import shutil
import struct
import tempfile
import typing

from . import associations as file_associations
from . import fields, inputs
from .tools import BundleError, run

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The fixed-size application directories of the hicolor theme (its index.theme), the
# only ones that icon lookups search.
HICOLOR_SIZES = (16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512)
CATEGORY = re.compile(r"[A-Za-z0-9-]+\Z")
# The launcher names that an Exec key takes unquoted.
COMMAND_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*\Z")
DEFAULT_CATEGORIES = ("Utility",)


@dataclasses.dataclass(frozen=True)
class Desktop:
    """--desktop: the entry's text and the icon (a PNG and its size) it names, if any,
    and the further launchers' entries, each a launcher name and its entry's text."""
    entry: str
    icon: typing.Optional[str]
    icon_size: typing.Optional[int]
    launchers: typing.Tuple[typing.Tuple[str, str], ...] = ()
    associations: typing.Tuple["file_associations.Association", ...] = ()


def add_options(parser):
    parser.add_argument("--desktop", action="store_true",
                        help="the packages install a desktop entry, NAME.desktop, that starts "
                        "the application (--deb, --rpm)")
    parser.add_argument("--icon", metavar="PNG",
                        help="the desktop entry's icon, a square PNG of a size of the hicolor "
                        f"theme ({', '.join(map(str, HICOLOR_SIZES))} pixels; --desktop)")
    parser.add_argument("--categories", metavar="CATEGORY[;CATEGORY...]",
                        help="the desktop entry's menu categories, separated by ';' or ',' "
                        "(--desktop; default: Utility)")
    parser.add_argument("--comment", metavar="TEXT",
                        help="the desktop entry's tooltip (--desktop; default: --description)")


def png_size(data):
    """Returns the width and height in the header of a PNG image, or None when the bytes
    are no PNG image."""
    if len(data) < 24 or not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def icon_size(path):
    """Returns the size of a square PNG icon of one of the hicolor sizes."""
    try:
        with inputs.open_input(path) as f:
            size = png_size(f.read(24))
    except inputs.InputError as error:
        raise BundleError(f"icon {path}: {error.reason}")
    except OSError as error:
        raise BundleError(f"icon {path}: {error.strerror}")
    if size is None:
        raise BundleError(f"icon {path} is not a PNG image")
    width, height = size
    if width != height or width not in HICOLOR_SIZES:
        raise BundleError(f"icon {path} is {width}x{height} pixels: an icon is square, of "
                          f"{', '.join(map(str, HICOLOR_SIZES))} pixels")
    return width


def category_list(text):
    """The categories of --categories, separated by ';' or ','."""
    names = [n.strip() for n in re.split(r"[;,]", text) if n.strip()]
    if not names:
        raise BundleError("--categories names no category")
    for name in names:
        if not CATEGORY.match(name):
            raise BundleError(f"bad category '{name}': a category is letters, digits and '-'")
    return tuple(names)


def escape(value):
    """A string value of a desktop entry: backslashes and line ends escaped."""
    return (value.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
            .replace("\r", "\\r"))


# The characters that an Exec argument may hold only inside double quotes, and those that
# must then be escaped with a backslash, as desktop entries' Exec keys quote them.
EXEC_RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
EXEC_QUOTED_ESCAPES = set("\"`$\\")


def exec_argument(text):
    """One argument of an Exec key: quoted where it holds a reserved character, '%' doubled
    (a field code otherwise); the entry's own string escaping is applied on top."""
    text = text.replace("%", "%%")
    if not any(c in EXEC_RESERVED for c in text):
        return text
    return '"' + "".join("\\" + c if c in EXEC_QUOTED_ESCAPES else c for c in text) + '"'


def entry_text(name, comment, categories, icon, command=None, mime_types=()):
    """The desktop entry of an application installed as /usr/bin/NAME (a package name,
    which needs no quoting in Exec), or of its further launcher /usr/bin/COMMAND (a
    COMMAND_NAME), with the application's icon; one that opens files of mime_types takes
    them as arguments (%F)."""
    command = command or name
    lines = ["[Desktop Entry]", "Type=Application", f"Name={escape(command)}"]
    if comment:
        lines.append(f"Comment={escape(comment)}")
    lines.append(f"Exec={escape(exec_argument('/usr/bin/' + command))}"
                 + (" %F" if mime_types else ""))
    if icon:
        lines.append(f"Icon={name}")
    lines += ["Terminal=false", "Categories=" + "".join(c + ";" for c in categories)]
    if mime_types:
        lines.append("MimeType=" + "".join(t + ";" for t in mime_types))
    return "\n".join(lines) + "\n"


def validate(report, name, entry, host):
    """Refuses an entry that desktop-file-validate finds errors in, when it is there."""
    validator = host.program("desktop-file-validate")
    if validator is None:
        return
    with tempfile.TemporaryDirectory(prefix="kelvo-bundle-desktop-") as work:
        path = os.path.join(work, name + ".desktop")
        with open(path, "w", encoding="utf-8") as f:
            f.write(entry)
        result = run(report, [validator, path])
    errors = [line.split(": error: ", 1)[1] for line in result.stdout.splitlines()
              if ": error: " in line]
    for line in result.stdout.splitlines():
        for kind in ("warning", "hint"):
            if f": {kind}: " in line:
                report.warn(f"desktop-file-validate: {kind}: {line.split(f': {kind}: ', 1)[1]}")
    if result.returncode != 0 or errors:
        raise BundleError("desktop-file-validate refuses the desktop entry: "
                          + (errors[0] if errors else f"status {result.returncode}"),
                          result.stdout.replace(path, name + ".desktop"))


def check_desktop(options, name, packaged, synopsis, report, launchers, host):
    """Returns the Desktop part of the plan, or None without --desktop; launchers are
    the names of the further launchers that ask for an entry."""
    if not options.desktop:
        for option in ("icon", "categories", "comment"):
            if getattr(options, option) is not None:
                raise BundleError(f"--{option} needs --desktop")
        if options.file_associations:
            raise BundleError("--file-associations needs --desktop")
        if launchers:
            raise BundleError(f"launcher {launchers[0]}: a desktop entry (linux-shortcut) "
                              "needs --desktop")
        return None
    if not packaged:
        raise BundleError("--desktop needs --deb or --rpm: the packages install the entry")
    categories = (DEFAULT_CATEGORIES if options.categories is None
                  else category_list(options.categories))
    comment = synopsis if options.comment is None else options.comment.strip()
    problem = fields.line_problem("comment", comment)
    if problem:
        raise BundleError(problem)
    size = icon_size(options.icon) if options.icon is not None else None
    found = file_associations.check_associations(options.file_associations, report, icon_size)
    entry = entry_text(name, comment, categories, options.icon is not None,
                       mime_types=tuple(a.mime_type for a in found))
    validate(report, name, entry, host)
    added = []
    for launcher in launchers:
        if not COMMAND_NAME.match(launcher):
            raise BundleError(f"launcher {launcher}: a desktop entry needs a launcher name of "
                              "letters, digits and '.', '_', '+', '-', starting with a letter "
                              "or digit")
        text = entry_text(name, comment, categories, options.icon is not None, launcher)
        validate(report, launcher, text, host)
        added.append((launcher, text))
    return Desktop(entry=entry, icon=options.icon, icon_size=size, launchers=tuple(added),
                   associations=found)


def install(desktop, name, root):
    """Puts the entry and the icon into a package's root."""
    if desktop is None:
        return
    applications = os.path.join(root, "usr", "share", "applications")
    os.makedirs(applications)
    for file, text in ((name, desktop.entry),) + desktop.launchers:
        with open(os.path.join(applications, file + ".desktop"), "w", encoding="utf-8") as f:
            f.write(text)
    if desktop.icon is not None:
        size = f"{desktop.icon_size}x{desktop.icon_size}"
        icons = os.path.join(root, "usr", "share", "icons", "hicolor", size, "apps")
        os.makedirs(icons)
        shutil.copyfile(desktop.icon, os.path.join(icons, name + ".png"))
    file_associations.install(name, desktop.associations, root)


def package_paths(desktop, name):
    """The files that install puts into a package, from its root."""
    if desktop is None:
        return []
    paths = [f"/usr/share/applications/{file}.desktop"
             for file in [name] + [launcher for launcher, _ in desktop.launchers]]
    if desktop.icon is not None:
        paths.append(f"/usr/share/icons/hicolor/{desktop.icon_size}x{desktop.icon_size}"
                     f"/apps/{name}.png")
    return paths + ["/" + path
                    for path, _ in file_associations.files(name, desktop.associations)]
