"""Jar manifests and the classes a jar holds."""
import zipfile

from . import inputs
from .tools import BundleError


def main_attributes(text):
    """Returns the attributes of a manifest's main section, names in lowercase. A line
    longer than 72 bytes goes on in lines that begin with one space."""
    lines = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if line.startswith(" ") and lines:
            lines[-1] += line[1:]
        else:
            lines.append(line)
    attributes = {}
    for line in lines:
        if not line.strip():
            break  # the main section ends at the first empty line
        name, _, value = line.partition(":")
        name, value = name.strip().lower(), value.strip()
        if value and name not in attributes:
            attributes[name] = value
    return attributes


def read_manifest(jar):
    """Returns the text of a jar's manifest ("" when it has none)."""
    try:
        with inputs.open_jar(jar) as archive:
            try:
                return inputs.read_entry(archive, "META-INF/MANIFEST.MF").decode("utf-8")
            except KeyError:
                return ""
    except (zipfile.BadZipFile, OSError, UnicodeDecodeError):
        raise BundleError(f"{jar} is not a jar file")


def main_class(jar):
    """Returns the Main-Class of a jar's manifest."""
    value = main_attributes(read_manifest(jar)).get("main-class")
    if not value:
        raise BundleError(f"main jar {jar} has no Main-Class in its manifest: give --main-class")
    return value


def class_entry(class_name):
    """The entry of a class in a jar: pkg.Main is pkg/Main.class."""
    return class_name.replace(".", "/") + ".class"


def holds_class(jar, class_name):
    try:
        with inputs.open_jar(jar) as archive:
            return class_entry(class_name) in archive.namelist()
    except (zipfile.BadZipFile, OSError):
        raise BundleError(f"{jar} is not a jar file")
