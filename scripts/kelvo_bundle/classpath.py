"""The jars that the Class-Path of a jar's manifest names, followed as the JVM follows
them: each entry a URL relative to the jar (space-separated, percent-encoded), opened
right after the jar that names it, every file once. The bundle gets every such jar in
lib/, in the order the JVM would search them, and the copy of a jar whose manifest names
them by other paths gets a Class-Path that names the copies beside it, so that no class
is looked for outside the bundle."""
import os
import re
import urllib.parse
import urllib.request
import zipfile

from . import inputs, manifest
from .tools import BundleError

# How java.util.StringTokenizer, which the JVM splits the attribute with, separates words.
SEPARATORS = re.compile(r"[ \t\n\r\f]+")
SIGNATURE = re.compile(r"META-INF/[^/]+\.(?:SF|RSA|DSA|EC)\Z", re.IGNORECASE)
# A manifest line holds at most 72 bytes; longer values go on in lines that begin with a space.
LINE_LIMIT = 72


def entries(text):
    """The entries of the Class-Path in a manifest's text."""
    value = manifest.main_attributes(text).get("class-path", "")
    return [entry for entry in SEPARATORS.split(value) if entry]


def resolve(jar, entry):
    """The file that a Class-Path entry of the jar names, as the JVM resolves it against the
    jar's URL; None for a URL of another scheme, which the JVM skips."""
    base = "file:" + urllib.request.pathname2url(os.path.abspath(jar))
    url = urllib.parse.urlsplit(urllib.parse.urljoin(base, entry))
    if url.scheme != "file":
        return None
    path = urllib.parse.unquote(url.path)
    return path if path.endswith("/") else os.path.normpath(path)


def jar_entries(jar):
    """The files the Class-Path of a jar's manifest names, in its order."""
    return [target for target in (resolve(jar, e) for e in entries(manifest.read_manifest(jar)))
            if target is not None]


def follow(jars):
    """Returns the jars with every jar that their manifests' Class-Path names, recursively,
    in the order the JVM searches them (each file once; a jar given twice stays twice, for
    the plan to refuse), for each jar whose copy must name the copies beside it the
    Class-Path it gets, and the missing files named, each with the jar that names it."""
    order, names, named, given, missing = [], {}, {}, set(), []
    # The JVM opens the jars of a Class-Path right after the jar that names them.
    pending = [(jar, None) for jar in reversed(jars)]
    while pending:
        jar, named_by = pending.pop()
        key = os.path.realpath(jar)
        if key in names:
            if named_by is None:
                if key in given:
                    order.append(jar)
                given.add(key)
            continue
        if named_by is not None and (jar.endswith("/") or os.path.isdir(jar)):
            raise BundleError(f"{named_by}: the Class-Path in its manifest names the directory "
                              f"{jar.rstrip('/')}: only jars are copied into the bundle")
        if named_by is not None and not os.path.isfile(jar):
            missing.append((named_by, jar))
            continue
        order.append(jar)
        if not os.path.isfile(jar):
            continue  # the plan's own check refuses it
        if named_by is None:
            given.add(key)
        names[key] = os.path.basename(jar)
        named[jar] = jar_entries(jar)
        pending += [(target, jar) for target in reversed(named[jar])]
    rewritten = {}
    for jar, targets in named.items():
        wanted = " ".join(urllib.parse.quote(names[os.path.realpath(t)]) for t in targets
                          if os.path.realpath(t) in names)
        if wanted != " ".join(entries(manifest.read_manifest(jar))):
            rewritten[jar] = wanted
    return tuple(order), tuple(rewritten.items()), tuple(missing)


def missing_text(named_by, jar):
    return f"{named_by}: the Class-Path in its manifest names {jar}, which is not found"


def check_missing(missing, skip, report):
    """Refuses the first missing jar, or, with skip, warns of each."""
    if missing and not skip:
        raise BundleError(missing_text(*missing[0]) + " (--skip-missing-class-path leaves such "
                          "jars out, as the JVM does)")
    for named_by, jar in missing:
        report.warn(missing_text(named_by, jar) + ": left out")


def manifest_lines(text, value):
    """The manifest's text with its Class-Path in the main section replaced by value."""
    ending = "\r\n" if "\r\n" in text else "\n"
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    out, main, skipping = [], True, False
    for line in lines:
        if skipping and line.startswith(" "):
            continue
        skipping = False
        if main and not line.strip():
            main = False
        if main and line.lower().startswith("class-path:"):
            skipping = True
            if value:
                out += wrap("Class-Path: " + value)
            continue
        out.append(line)
    return ending.join(out)


def wrap(line):
    """A manifest attribute's line, cut into lines of at most 72 bytes (of ASCII text)."""
    lines = [line[:LINE_LIMIT]]
    line = line[LINE_LIMIT:]
    while line:
        lines.append(" " + line[:LINE_LIMIT - 1])
        line = line[LINE_LIMIT - 1:]
    return lines


def check_signed(rewritten):
    """Refuses a signed jar whose Class-Path must change: its signature covers the manifest."""
    for jar, _ in rewritten:
        with inputs.open_jar(jar) as archive:
            if any(SIGNATURE.match(name) for name in archive.namelist()):
                raise BundleError(f"{jar} is signed, and the Class-Path in its manifest names "
                                  "jars by paths outside the bundle: its copy cannot name "
                                  "those in lib/ without breaking the signature")


def copy_with_class_path(jar, target, value):
    """Copies a jar, entry by entry, with value for the Class-Path of its manifest."""
    with inputs.open_jar(jar) as source, zipfile.ZipFile(target, "w") as copy:
        copy.comment = source.comment
        for entry in source.infolist():
            data = inputs.read_entry(source, entry.filename)
            if entry.filename == "META-INF/MANIFEST.MF":
                data = manifest_lines(data.decode("utf-8"), value).encode("utf-8")
            copy.writestr(entry, data)


def outside_names(bundle, entry):
    """The problems of a jar of the bundle whose manifest's Class-Path names files outside
    the bundle, or files that the bundle lacks: a line for each kind."""
    root = os.path.abspath(bundle)
    try:
        targets = jar_entries(os.path.join(root, entry))
    except BundleError:
        return []  # the class files' check says what is wrong with the jar
    outside = [t for t in targets if not t.startswith(root + os.sep)]
    missing = [os.path.relpath(t, root) for t in targets
               if t.startswith(root + os.sep) and not os.path.exists(t)]
    problems = []
    for found, where in ((outside, "outside the bundle: the JVM looks for classes there"),
                         (missing, "which the bundle lacks")):
        if found:
            problems.append(f"{entry}: the Class-Path in its manifest names "
                            + (found[0] if len(found) == 1 else
                               f"{len(found)} files ({found[0]} and others)")
                            + ", " + where)
    return problems
