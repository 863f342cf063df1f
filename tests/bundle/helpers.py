"""What the tests of kelvo-bundle share: their environment, the Java fixtures the build
compiled, running programs, fake inputs, and the Debian applications several tests bundle.

The end-to-end tests (kelvo_bundle_*_test.py) get from CMakeLists.txt KELVO_BUNDLE (the
script), KELVO_LAUNCHER (the host kelvo), KELVO_JDK_HOME (a JDK with jlink) and
KELVO_BUNDLE_FIXTURES (the Java fixtures, compiled by the build); BUNDLE, LAUNCHER, JDK,
JAVA and FIXTURES are read from there when a test imports them, so the unit tests (unit/),
which import only the fake inputs, need none of them.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

_ENVIRONMENT = {"BUNDLE": "KELVO_BUNDLE", "LAUNCHER": "KELVO_LAUNCHER", "JDK": "KELVO_JDK_HOME",
                "FIXTURES": "KELVO_BUNDLE_FIXTURES"}

# The fixture's program, as the bundles run it: its arguments and what it prints.
ARGS = ["one", "", "two words"]
GREETING = "greeter on amd64, mode bundled: [one||two words]\n"
# The options that --deb and --rpm need.
PACKAGE_OPTIONS = {"--app-version": "1.4.2-3", "--maintainer": "Jane Doe <jane@example.org>",
                   "--description": "prints a greeting"}


def __getattr__(name):
    if name in _ENVIRONMENT:
        return os.environ[_ENVIRONMENT[name]]
    if name == "JAVA":
        return os.path.join(os.environ["KELVO_JDK_HOME"], "bin", "java")
    raise AttributeError(name)


def fixture(*parts):
    """A path in the Java fixtures that the build compiled (tests/bundle/CMakeLists.txt)."""
    path = os.path.join(os.environ["KELVO_BUNDLE_FIXTURES"], *parts)
    assert os.path.exists(path), f"{path} missing: build the tests (cmake --build)"
    return path


def run(command, timeout=120, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


class Fixture:
    """A scratch directory for one test class, and the two-jar application that the build
    compiled (demo.greet.Greeter, which uses demo.words), which bundles copy."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelvo-bundle-test-")
        self.classes = fixture("classes")
        self.app_jar = fixture("greeter.jar")
        self.words_jar = fixture("words.jar")

    def bundle_command(self, output, quiet=True, **overrides):
        """The command that bundles the fixture into output (with --quiet unless quiet
        is false); an override of None leaves its option out."""
        command = [os.environ["KELVO_BUNDLE"]] + bundle_options(
            output, [self.app_jar, self.words_jar], os.environ["KELVO_JDK_HOME"],
            os.environ["KELVO_LAUNCHER"], **overrides)
        return command + (["--quiet"] if quiet else [])

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def bundle_options(output, jars, runtime, launcher, **overrides):
    """The arguments that bundle the two-jar application (jars) into output; an override
    of None leaves its option out."""
    options = {
        "--name": "greeter",
        "--jar": jars,
        "--main-class": "demo.greet.Greeter",
        "--vm-arg": ["-Dgreeter.mode=bundled", "-Xss1m"],
        "--runtime": runtime,
        "--launcher": launcher,
        "--output": output,
    }
    options.update(overrides)
    arguments = []
    for option, value in options.items():
        if value is None:
            continue
        for item in value if isinstance(value, list) else [value]:
            arguments += [option, item]
    return arguments


def write(path, text):
    """Writes text to path (its missing parents made); returns path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def plain_file(path):
    """Writes a plain file, for a refusal of one where a directory belongs."""
    return write(path, "not a directory\n")


def fake_elf(path, machine):
    """Writes a file that is only an ELF header for the given machine."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    header = b"\x7fELF\x02\x01\x01" + bytes(9) + (3).to_bytes(2, "little") + machine.to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(header + bytes(44))
    return path


def fake_jdk(path, machine, release=None, jmods=True, tools=("java",)):
    """Writes a JDK that is only its JVM library, tools (executable ELF headers), jmods/
    and release file."""
    fake_elf(os.path.join(path, "lib", "server", "libjvm.so"), machine)
    for tool in tools:
        tool = fake_elf(os.path.join(path, "bin", tool), machine)
        os.chmod(tool, 0o755)
    if jmods:
        os.makedirs(os.path.join(path, "jmods"))
    if release is not None:
        write(os.path.join(path, "release"), release)
    return path


def fake_jar(path, entries=(), main_class=None):
    """Writes a jar that holds the named entries (empty) and a manifest, with Main-Class
    main_class if given: enough for what kelvo-bundle reads of a jar before it runs a tool."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    manifest = "Manifest-Version: 1.0\r\n"
    if main_class is not None:
        manifest += f"Main-Class: {main_class}\r\n"
    with zipfile.ZipFile(path, "w") as jar:
        jar.writestr("META-INF/MANIFEST.MF", manifest + "\r\n")
        for entry in entries:
            jar.writestr(entry, b"")
    return path


def png(width, height):
    """A PNG image of one colour, for --icon."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    rows = b"".join(b"\0" + b"\x20\x60\xc0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def left_behind(directory):
    """The work directories of kelvo-bundle left in directory (there must be none)."""
    return [n for n in os.listdir(directory) if n.startswith(".kelvo-bundle-")]


def run_through_usr_bin(root, name, arguments, scratch, runner=(), env=None, cwd="/"):
    """Runs an unpacked package's /usr/bin/NAME, an absolute link into /opt, from the
    directory cwd, with runner (an emulator) before it. A private mount namespace puts the
    unpacked /opt in place (in a user namespace of its own when the test does not run as
    root). In a chroot, whose root is no mount point, there is none: the link's target is
    then taken inside the unpacked root, through a link of the same name in scratch that
    points there."""
    link = os.path.join(root, "usr", "bin", name)
    user = [] if os.geteuid() == 0 else ["--map-root-user"]
    namespace = ["unshare", *user, "--mount", "--propagation", "private"]
    if run(namespace + ["true"]).returncode == 0:
        script = 'mount --bind "$1/opt" /opt && cd "$2" && shift 2 && exec "$@"'
        return run(namespace + ["sh", "-c", script, "sh", root, cwd, *runner, link, *arguments],
                   env=env)
    relinked = os.path.join(scratch, "usr", "bin", name)
    os.makedirs(os.path.dirname(relinked), exist_ok=True)
    os.symlink(os.path.join(root, os.readlink(link).lstrip("/")), relinked)
    return run([*runner, relinked, *arguments], cwd=cwd, env=env)


def assert_lintian_clean(test, package):
    """Fails test when lintian finds an error in the Debian package."""
    lintian = shutil.which("lintian")
    test.assertIsNotNone(lintian, "lintian is not installed (Debian package lintian)")
    result = run([lintian, "--fail-on", "error", "--no-tag-display-limit", package], timeout=240)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    test.assertEqual((result.returncode, errors), (0, []), result.stdout + result.stderr)


# RPM packages read back.

def query(package, query_format):
    result = run(["rpm", "-qp", "--qf", query_format, package])
    assert result.returncode == 0, result.stderr
    return result.stdout


def unpack_rpm(package, root):
    """Unpacks an RPM package's payload into root, as rpm would install it."""
    os.makedirs(root)
    payload = subprocess.run(["rpm2cpio", package], capture_output=True, check=True).stdout
    result = subprocess.run(["cpio", "-idm", "--quiet"], input=payload, cwd=root,
                            capture_output=True)
    assert result.returncode == 0, result.stderr


def version_references(path, objdump="objdump"):
    """The NEEDED libraries and the versions asked of each library, as objdump -p reads
    them: None for a file that is no ELF file."""
    result = run([objdump, "-p", path])
    if result.returncode != 0:
        return None
    needed = set(re.findall(r"^\s+NEEDED\s+(\S+)$", result.stdout, re.M))
    versions, library = set(), None
    for line in result.stdout.splitlines():
        match = re.match(r"\s+required from (\S+):$", line)
        if match:
            library = match.group(1)
            continue
        match = re.match(r"\s+0x[0-9a-f]+ 0x([0-9a-f]+) \d+ (\S+)$", line)
        if match and library and not int(match.group(1), 16) & 2:  # not weak
            versions.add((library, match.group(2)))
    return needed, versions


def expected_requires(bundle, objdump="objdump"):
    """What a package of the bundle requires: the libraries (and their versions) that its
    ELF files need and it does not hold, as rpm names them."""
    files = [os.path.join(d, n) for d, _, names in os.walk(bundle) for n in names
             if not os.path.islink(os.path.join(d, n))]
    own = {os.path.basename(f) for f in files}
    expected = set()
    for path in files:
        found = version_references(path, objdump)
        if found is not None:
            expected |= {f"{lib}()(64bit)" for lib in found[0] if lib not in own}
            expected |= {f"{lib}({v})(64bit)" for lib, v in found[1] if lib not in own}
    return expected


# Debian's applications: fop and groovy.

# What /usr/bin/fop puts on the class path, of what the fop package brings, and its options.
FOP_JARS = [f"/usr/share/java/{name}.jar" for name in
            ("commons-io", "xml-apis", "batik-all", "commons-logging", "xmlgraphics-commons",
             "xml-apis-ext", "fontbox2", "fop")] + ["/usr/share/fop/fop-hyph.jar"]
FOP_OPTIONS = ["-Djava.awt.headless=true",
               "-Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.SimpleLog"]
FOP_MAIN = "org.apache.fop.cli.Main"
GROOVY_LIB = "/usr/share/groovy/lib"
GROOVY_MAIN = "groovy.ui.GroovyMain"
HELLO_FO = """<?xml version="1.0"?>
<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format">
  <fo:layout-master-set>
    <fo:simple-page-master master-name="page"><fo:region-body/></fo:simple-page-master>
  </fo:layout-master-set>
  <fo:page-sequence master-reference="page">
    <fo:flow flow-name="xsl-region-body"><fo:block>Hello from a bundle</fo:block></fo:flow>
  </fo:page-sequence>
</fo:root>
"""


def debian_jars():
    """Fails unless fop's and groovy's jars are installed."""
    missing = [jar for jar in FOP_JARS if not os.path.isfile(jar)]
    if not os.path.isdir(GROOVY_LIB):
        missing.append(GROOVY_LIB)
    assert not missing, f"install Debian's fop and groovy packages: {', '.join(missing)} missing"


def groovy_jars():
    """The jars of /usr/share/groovy/lib as kelvo-bundle --input takes them: files, sorted."""
    return [os.path.join(GROOVY_LIB, n) for n in sorted(os.listdir(GROOVY_LIB))
            if n.endswith(".jar") and os.path.isfile(os.path.join(GROOVY_LIB, n))]


def fop_command(output, *extra):
    # The manifests of batik-all.jar and commons-logging.jar name optional jars that are not
    # installed.
    command = [os.environ["KELVO_BUNDLE"], "--name", "fop", "--main-class", FOP_MAIN,
               "--output", output, "--skip-missing-class-path"]
    for jar in FOP_JARS:
        command += ["--jar", jar]
    for option in FOP_OPTIONS:
        command += ["--vm-arg", option]
    return command + list(extra)
