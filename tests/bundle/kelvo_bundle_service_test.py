"""kelvo-bundle --service, --repository, --signing-key and --sign end to end.

A small server (java/service) is bundled twice, versions 1 and 2, as a service in both
package formats and published to a repository signed with a throwaway key in a GnuPG
home of the test's own. The packages are installed, upgraded and removed in temporary
roots: the machine's own file system under an overlay whose upper layer is the test's,
in a mount namespace of its own, so that dpkg, rpm and apt work with the machine's
libraries and databases and nothing reaches the machine. A stand-in systemctl there
records what the maintainer scripts ask of systemd, which is not running here.

Environment: as kelvo_bundle_test.py; root (mount namespaces, overlayfs, chroot), and
systemd (systemd-analyze, systemd-sysusers), gpg, apt-utils, createrepo-c and rpm.
"""
import gzip
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from kelvo_bundle_test import BUNDLE, JAVA_SOURCES, JDK, LAUNCHER, fake_elf, run

NAME = "store"
UNIT = f"/usr/lib/systemd/system/{NAME}.service"
PACKAGE_OPTIONS = ["--maintainer", "Jane Doe <jane@example.org>",
                   "--description", "keeps a 100% count", "--main-class", "demo.store.Store",
                   "--deb", "--rpm", "--service"]
# What the unit passes to main: every character that systemd reads in ExecStart.
ARGUMENTS = ["--port", 'a "b"', "$HOME", "${HOME}", "100%", "%n", "back\\slash", "two\nlines",
             "", "semi;colon", "'single'", "\u00fcber"]
UNIT_TEXT = """[Unit]
Description=keeps a 100%% count
After=network.target

[Service]
Type=exec
ExecStart=/opt/store/store "--port" "a \\"b\\"" "$$HOME" "$${HOME}" "100%%" "%%n" \
"back\\\\slash" "two\\x0alines" "" "semi;colon" "'single'" "\u00fcber"
User=store
Group=store
StateDirectory=store
WorkingDirectory=/var/lib/store
StandardOutput=journal
StandardError=journal
SyslogIdentifier=store
SuccessExitStatus=143
Restart=on-failure
RestartSec=5s
NoNewPrivileges=yes
ProtectSystem=strict
ProtectHome=yes
PrivateTmp=yes
PrivateDevices=yes
ProtectKernelTunables=yes
ProtectKernelModules=yes
ProtectKernelLogs=yes
ProtectControlGroups=yes
ProtectHostname=yes
RestrictSUIDSGID=yes
LockPersonality=yes
RestrictRealtime=yes

[Install]
WantedBy=multi-user.target
""".replace("\\\n", "")
SYSUSERS_TEXT = '# The system user of store.service.\nu store - "store service" /var/lib/store\n'

# How run_service gives the program each sandbox directive of the unit, as systemd would
# (the commands are in SANDBOX_SCRIPT); None: not given here.
SANDBOX = {
    "NoNewPrivileges=yes": "setpriv --no-new-privs",
    "ProtectSystem=strict": "/ and /run remounted read-only, the state directory bound writable",
    "ProtectHome=yes": "/home, /root and /run/user hidden under empty read-only tmpfs",
    "PrivateTmp=yes": "a tmpfs of its own on /tmp and /var/tmp",
    "PrivateDevices=yes": "a /dev of its own with null, zero, full, random, urandom, tty",
    "ProtectKernelTunables=yes": "/proc/sys and /sys read-only",
    "ProtectKernelModules=yes": "/usr/lib/modules hidden (and no capabilities: not root)",
    "ProtectKernelLogs=yes": "/proc/kmsg hidden, no /dev/kmsg",
    "ProtectControlGroups=yes": "/sys/fs/cgroup read-only",
    "ProtectHostname=yes": "a UTS namespace of its own",
    # systemd installs seccomp filters for these; nothing here can, so the program runs
    # without them. They forbid only calls a JVM does not make: setting the set-user-ID
    # and set-group-ID bits, personality(2), real-time scheduling.
    "RestrictSUIDSGID=yes": None,
    "LockPersonality=yes": None,
    "RestrictRealtime=yes": None,
}
SANDBOX_SCRIPT = r"""
set -e
user=$1 state=$2 directory=$3; shift 3
home=$(getent passwd "$user" | cut -d: -f6)
shell=$(getent passwd "$user" | cut -d: -f7)
# StateDirectory=
mkdir -p "$state"; chown "$user:$user" "$state"; chmod 755 "$state"
# ProtectHome=
mkdir -p /run/user
for d in /home /root /run/user; do mount -t tmpfs -o ro,mode=000 tmpfs "$d"; done
# ProtectKernelModules=
mkdir -p /usr/lib/modules; mount -t tmpfs -o ro,mode=000 tmpfs /usr/lib/modules
# ProtectSystem=strict
mount --bind "$state" "$state"
mount -o remount,bind,ro /
mount -o remount,ro /run
# PrivateTmp=
mount -t tmpfs -o mode=1777 tmpfs /tmp; mount -t tmpfs -o mode=1777 tmpfs /var/tmp
# PrivateDevices=
mount -t tmpfs -o mode=755,nosuid tmpfs /dev
mknod -m 666 /dev/null c 1 3; mknod -m 666 /dev/zero c 1 5; mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8; mknod -m 666 /dev/urandom c 1 9; mknod -m 666 /dev/tty c 5 0
mkdir /dev/pts /dev/shm; mount -t tmpfs -o mode=1777 tmpfs /dev/shm
ln -s /proc/self/fd /dev/fd
# ProtectKernelTunables=, ProtectControlGroups=
mount --bind /proc/sys /proc/sys; mount -o remount,bind,ro /proc/sys
mount -t sysfs -o ro sysfs /sys; mount -t cgroup2 -o ro cgroup2 /sys/fs/cgroup
# ProtectKernelLogs=
[ ! -e /proc/kmsg ] || mount --bind /dev/null /proc/kmsg
cd "$directory"
# ProtectHostname=, User=, Group=, NoNewPrivileges=; the environment that systemd gives a
# service of a user (and of a state directory) in a UTF-8 locale.
exec unshare --uts setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin LANG=C.UTF-8 \
  HOME="$home" LOGNAME="$user" USER="$user" SHELL="$shell" STATE_DIRECTORY="$state" "$@"
"""
STANDIN = '#!/bin/sh\nprintf "%s\\n" "$*" >> /var/log/systemctl-calls\n'
MOUNT_SCRIPT = r"""
set -e
root=$1 shared=$2 systemd=$3; shift 3
m=$root/merged
mount -t overlay overlay -o "lowerdir=/,upperdir=$root/upper,workdir=$root/work" "$m"
mount -t proc proc "$m/proc"
mount --rbind /dev "$m/dev"
mount -t tmpfs tmpfs "$m/tmp"
mount -t tmpfs tmpfs "$m/run"
mkdir -p "$m$shared"
mount --bind "$shared" "$m$shared"
[ "$systemd" = no ] || mkdir -p "$m/run/systemd/system"
exec chroot "$m" /bin/sh -c "$@"
"""


def exec_words(value):
    """The argument vector of an ExecStart value, read by systemd's rules: specifiers
    ('%%' the only one expected), words split at blanks, quotes and C escapes, and
    variables ('$$' the only one expected)."""
    assert not re.search(r"%[^%]", value.replace("%%", "")), value
    value = value.replace("%%", "%")
    escapes = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "s": " "}
    words, i = [], 0
    while i < len(value):
        if value[i] in " \t":
            i += 1
            continue
        word, quote = [], None
        while i < len(value) and (quote or value[i] not in " \t"):
            c = value[i]
            if c == quote:
                quote = None
            elif c in "\"'" and quote is None:
                quote = c
            elif c == "\\":
                if value[i + 1] == "x":
                    word.append(chr(int(value[i + 2:i + 4], 16)))
                    i += 2
                else:
                    word.append(escapes[value[i + 1]])
                i += 1
            else:
                word.append(c)
            i += 1
        assert quote is None, value
        text = "".join(word)
        assert "$" not in text.replace("$$", ""), value
        words.append(text.replace("$$", "$"))
    return words


def unit_settings(text):
    """The settings of a unit file's [Service] section: name to the list of its values."""
    settings, section = {}, None
    for line in text.splitlines():
        if line.startswith("["):
            section = line
        elif section == "[Service]" and "=" in line:
            key, value = line.split("=", 1)
            settings.setdefault(key, []).append(value)
    return settings


class TempRoot:
    """A temporary root: the machine's file system under an overlay whose upper layer lies
    in directory, mounted afresh for each run, so that what a run changes stays for the
    next. The test's directory shared is at the same place inside; with systemd, the root
    has /run/systemd/system, as one booted with systemd has."""

    def __init__(self, directory, shared, systemd=True):
        self.dir = directory
        self.shared = shared
        self.systemd = systemd
        for part in ("upper", "work", "merged"):
            os.makedirs(os.path.join(directory, part))
        self.run(f"cat > /usr/bin/systemctl <<'EOF'\n{STANDIN}EOF\nchmod 755 /usr/bin/systemctl")

    def command(self, script, *arguments):
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", MOUNT_SCRIPT, "sh",
                self.dir, self.shared, "yes" if self.systemd else "no", script, "sh", *arguments]

    def run(self, script, *arguments, timeout=240):
        result = run(self.command(script, *arguments), timeout=timeout)
        assert result.returncode == 0, (script, result.stdout, result.stderr)
        return result

    def path(self, path):
        """Where a file of the root lies on the machine once a run has written it."""
        return os.path.join(self.dir, "upper", path.lstrip("/"))

    def systemctl_calls(self):
        """What the maintainer scripts asked of systemctl since the last call."""
        path = self.path("/var/log/systemctl-calls")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            calls = f.read().splitlines()
        os.remove(path)
        return calls

    def start_service(self):
        """Starts the unit's ExecStart as systemd would (SANDBOX): returns the process."""
        with open(self.path(UNIT), encoding="utf-8") as f:
            settings = unit_settings(f.read())
        sandbox = [f"{key}={value}" for key, values in settings.items() for value in values
                   if key.startswith(("Protect", "Private", "Restrict", "NoNew", "Lock"))]
        assert sorted(sandbox) == sorted(SANDBOX), sandbox
        state = "/var/lib/" + settings["StateDirectory"][0]
        return subprocess.Popen(
            self.command(SANDBOX_SCRIPT, settings["User"][0], state,
                         settings["WorkingDirectory"][0], *exec_words(settings["ExecStart"][0])),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def stop(process):
    """Reads what the service says when it is ready (up to a line that ends with ']'),
    stops it as systemd does (SIGTERM), and returns its status and both streams."""
    try:
        line = ""
        while not line.endswith("]\n"):
            part = process.stdout.readline()
            if not part:
                break
            line += part
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=60)
    finally:
        process.kill()
    return process.returncode, line + out, err


def stop_gpg_agents(directory):
    """Ends the gpg-agent that gpg started for each GnuPG home in directory."""
    for home in os.listdir(directory):
        if home.endswith("gnupg"):
            run(["gpgconf", "--kill", "all"],
                env=dict(os.environ, GNUPGHOME=os.path.join(directory, home)))


def dpkg_status(root):
    return root.run("dpkg-query -W -f '${Status} ${Version}' store || true").stdout


class ServiceTest(unittest.TestCase):
    """Versions 1 and 2 of the service, both packages, published to one repository (a
    copy of which is kept as it was with version 1 alone)."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelvo-service-test-")
        os.chmod(cls.dir, 0o755)  # apt reads the repository as its own user
        d = cls.dir
        classes = os.path.join(d, "classes")
        sources = os.path.join(JAVA_SOURCES, "service", "demo", "store", "Store.java")
        result = run([os.path.join(JDK, "bin", "javac"), "--release", "17", "-d", classes, sources])
        assert result.returncode == 0, result.stderr
        cls.jar = os.path.join(d, "store.jar")
        result = run([os.path.join(JDK, "bin", "jar"), "--create", "--file", cls.jar, "-C",
                      classes, "."])
        assert result.returncode == 0, result.stderr
        cls.env = dict(os.environ, GNUPGHOME=os.path.join(d, "gnupg"))
        os.mkdir(cls.env["GNUPGHOME"], 0o700)
        result = run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                      "Kelvo Test <test@example.org>", "ed25519", "sign", "never"], env=cls.env)
        assert result.returncode == 0, result.stderr
        cls.repository = os.path.join(d, "repo", "store")
        cls.results = []
        runtime = JDK
        for version in ("1", "2"):
            out = os.path.join(d, "v" + version)
            command = [BUNDLE, "--name", NAME, "--jar", cls.jar, "--runtime", runtime,
                       "--launcher", LAUNCHER, "--output", os.path.join(out, NAME),
                       "--vm-arg", f"-Dstore.version={version}", "--app-version", version,
                       *PACKAGE_OPTIONS, "--repository", cls.repository,
                       "--signing-key", "test@example.org", "--quiet"]
            for argument in ARGUMENTS:
                command += ["--service-arguments", argument]
            cls.results.append(run(command, timeout=300, env=cls.env))
            # The second bundle copies the first one's runtime, which is quicker to make.
            runtime = os.path.join(out, NAME, "jre")
            if version == "1":
                cls.repository_v1 = os.path.join(d, "repo-v1", "store")
                shutil.copytree(cls.repository, cls.repository_v1)
        cls.deb = [os.path.join(d, f"v{v}", f"store_{v}_amd64.deb") for v in "12"]
        cls.rpm = [os.path.join(d, f"v{v}", f"store-{v}-1.x86_64.rpm") for v in "12"]

    @classmethod
    def tearDownClass(cls):
        stop_gpg_agents(cls.dir)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        for result in self.results:
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def root(self, name, systemd=True):
        return TempRoot(os.path.join(self.dir, "roots", name), self.dir, systemd)

    def assertServiceRuns(self, root, version, run_count):
        status, out, err = stop(root.start_service())
        self.assertEqual((status, out, err), (143, (
            f"store {version}, run {run_count} as store in /var/lib/store, state /var/lib/store: "
            f"[{'|'.join(ARGUMENTS)}]\n"), ""))

    def test_unit_and_sysusers_files_in_both_packages(self):
        for package, listing in ((self.deb[0], ["dpkg-deb", "--fsys-tarfile"]),
                                 (self.rpm[0], ["rpm2cpio"])):
            with self.subTest(os.path.basename(package)):
                root = os.path.join(self.dir, "unpacked-" + os.path.basename(package))
                os.makedirs(root)
                data = subprocess.run(listing + [package], capture_output=True, check=True).stdout
                unpack = ["tar", "-x"] if package.endswith(".deb") else ["cpio", "-idm", "--quiet"]
                subprocess.run(unpack, input=data, cwd=root, check=True)
                with open(os.path.join(root, UNIT.lstrip("/")), encoding="utf-8") as f:
                    self.assertEqual(f.read(), UNIT_TEXT)
                with open(os.path.join(root, "usr/lib/sysusers.d/store.conf"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), SYSUSERS_TEXT)
        self.assertEqual(run(["dpkg-deb", "-f", self.deb[0], "Depends"]).stdout.split(", ")[-1],
                         "systemd | systemd-standalone-sysusers | systemd-sysusers\n")
        result = run([BUNDLE, "--check", os.path.join(self.dir, "v1", NAME), "--quiet"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_deb_installed_verified_run_upgraded_and_removed(self):
        root = self.root("deb")
        root.run(f"dpkg -i {self.deb[0]}")
        self.assertEqual(root.systemctl_calls(), ["--system daemon-reload", "enable store.service",
                                                  "start store.service"])
        with open(root.path("/etc/passwd"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"\nstore:x:\d+:\d+:store service:/var/lib/store:"
                             r"/usr/sbin/nologin\n")
        result = root.run(f"systemd-analyze verify {UNIT}")
        self.assertEqual((result.stdout, result.stderr), ("", ""))
        self.assertServiceRuns(root, "1", 1)

        restart = ["--system daemon-reload", "--quiet is-enabled store.service",
                   "restart store.service"]
        root.run(f"dpkg -i {self.deb[1]}")
        self.assertEqual(root.systemctl_calls(), restart)
        self.assertServiceRuns(root, "2", 2)

        root.run("dpkg -r store")
        self.assertEqual(root.systemctl_calls(), ["stop store.service", "--system daemon-reload"])
        self.assertEqual(dpkg_status(root), "deinstall ok config-files 2")
        self.assertFalse(os.path.exists(root.path(UNIT)))
        # Removal keeps the service's data, as it keeps its user.
        with open(root.path("/var/lib/store/runs"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "2\n")

        # Installed again, it starts again where it is still enabled; purged, it is not.
        root.run(f"dpkg -i {self.deb[1]}")
        self.assertEqual(root.systemctl_calls(), restart)
        link = "/etc/systemd/system/multi-user.target.wants/store.service"
        root.run(f"mkdir -p {os.path.dirname(link)} && ln -s {UNIT} {link} && dpkg -P store")
        self.assertEqual(root.systemctl_calls(), ["stop store.service", "--system daemon-reload"])
        self.assertEqual(dpkg_status(root), "")
        self.assertFalse(os.path.lexists(root.path(link)))

    def test_without_systemd_the_scripts_leave_it_alone(self):
        root = self.root("deb-no-systemd", systemd=False)
        root.run(f"dpkg -i {self.deb[0]} && dpkg -i {self.deb[1]} && getent passwd store && "
                 "dpkg -r store")
        self.assertEqual(root.systemctl_calls(), [])

    def test_rpm_installed_upgraded_and_removed(self):
        root = self.root("rpm")
        for command, calls in (
                (f"rpm -i --nodeps {self.rpm[0]}",
                 ["--system daemon-reload", "enable store.service", "start store.service"]),
                (f"rpm -U --nodeps {self.rpm[1]}",
                 ["--system daemon-reload", "--system daemon-reload", "try-restart store.service"]),
                ("rpm -e --nodeps store",
                 ["--no-reload disable --now store.service", "--system daemon-reload"])):
            with self.subTest(command):
                root.run(command)
                self.assertEqual(root.systemctl_calls(), calls)
                if command.startswith("rpm -U"):
                    self.assertServiceRuns(root, "2", 1)
        self.assertFalse(os.path.exists(root.path(UNIT)))

    def test_repository_files(self):
        self.assertEqual(sorted(os.listdir(self.repository)),
                         ["deb", "rpm", "store.asc", "store.repo", "store.sources"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.repository, "deb"))),
                         ["InRelease", "Packages", "Packages.gz", "Release", "Release.gpg",
                          "store_1_amd64.deb", "store_2_amd64.deb"])
        rpms = os.path.join(self.repository, "rpm")
        self.assertEqual(sorted(n for n in os.listdir(rpms) if n != "repodata"),
                         ["store-1-1.x86_64.rpm", "store-2-1.x86_64.rpm"])
        url = "file://" + self.repository
        with open(os.path.join(self.repository, "store.sources"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f"Types: deb\nURIs: {url}/deb\nSuites: ./\n"
                             "Signed-By: /etc/apt/keyrings/store.asc\n")
        with open(os.path.join(self.repository, "store.repo"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f"[store]\nname=store\nbaseurl={url}/rpm\nenabled=1\n"
                             f"gpgcheck=1\nrepo_gpgcheck=1\ngpgkey={url}/store.asc\n")
        with open(os.path.join(self.repository, "deb", "Packages"), encoding="utf-8") as f:
            self.assertEqual(re.findall(r"^Version: (.*)$", f.read(), re.M), ["1", "2"])
        primary = [n for n in os.listdir(os.path.join(rpms, "repodata"))
                   if n.endswith("-primary.xml.gz")]
        self.assertEqual(len(primary), 1)
        with gzip.open(os.path.join(rpms, "repodata", primary[0]), "rt") as f:
            self.assertEqual(sorted(re.findall(r'<version epoch="0" ver="([^"]*)"', f.read())),
                             ["1", "2"])
        # Only the public key is exported, and it verifies every signature of the repository.
        keyring = os.path.join(self.dir, "keyring.gpg")
        key = os.path.join(self.repository, "store.asc")
        with open(key, encoding="ascii") as f:
            self.assertTrue(f.read().startswith("-----BEGIN PGP PUBLIC KEY BLOCK-----\n"))
        self.assertEqual(run(["gpg", "--batch", "--dearmor", "-o", keyring, key]).returncode, 0)
        for signature, signed in (("deb/InRelease", None), ("deb/Release.gpg", "deb/Release"),
                                  ("rpm/repodata/repomd.xml.asc", "rpm/repodata/repomd.xml")):
            with self.subTest(signature):
                files = [os.path.join(self.repository, p) for p in (signature, signed) if p]
                result = run(["gpgv", "--keyring", keyring, *files])
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_rpm_signature_checked_by_rpm(self):
        database = os.path.join(self.dir, "rpmdb")
        os.mkdir(database)
        tampered = os.path.join(self.dir, "tampered.rpm")
        with open(self.rpm[0], "rb") as f:
            data = bytearray(f.read())
        data[-100] ^= 1
        with open(tampered, "wb") as f:
            f.write(data)
        # --sign alone, without a repository: the RPM package is signed all the same.
        alone = os.path.join(self.dir, "alone")
        result = run([BUNDLE, "--name", NAME, "--jar", self.jar, "--runtime",
                      os.path.join(self.dir, "v1", NAME, "jre"), "--launcher", LAUNCHER,
                      "--output", os.path.join(alone, NAME), "--app-version", "3",
                      "--maintainer", "Jane Doe <jane@example.org>", "--description", "a store",
                      "--main-class", "demo.store.Store", "--rpm", "--sign",
                      "--signing-key", "test@example.org", "--quiet"], timeout=240, env=self.env)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(alone)), [NAME, "store-3-1.x86_64.rpm"])
        for name, key, package, status, verdict in (
                ("no key imported", False, self.rpm[0], 1, "digests SIGNATURES NOT OK"),
                ("key imported", True, self.rpm[0], 0, "digests signatures OK"),
                ("signed without a repository", False, os.path.join(alone, "store-3-1.x86_64.rpm"),
                 0, "digests signatures OK"),
                ("package changed", False, tampered, 1, "DIGESTS SIGNATURES NOT OK")):
            with self.subTest(name):
                if key:
                    self.assertEqual(run(["rpm", "--dbpath", database, "--import",
                                          os.path.join(self.repository, "store.asc")]).returncode, 0)
                result = run(["rpm", "--dbpath", database, "-K", package])
                self.assertEqual((result.returncode, result.stdout),
                                 (status, f"{package}: {verdict}\n"))

    def test_apt_installs_from_the_repository_and_upgrades(self):
        root = self.root("apt", systemd=False)
        add_source = ("rm -rf /etc/apt/sources.list /etc/apt/sources.list.d/*; "
                      "mkdir -p /etc/apt/keyrings; cp \"$1/store.asc\" /etc/apt/keyrings/ && "
                      "cp \"$1/store.sources\" /etc/apt/sources.list.d/")
        # Version 1 published: the repository then is the copy kept, at the same place.
        swap = os.path.join(self.dir, "repo", "store-v2")
        os.rename(self.repository, swap)
        try:
            shutil.copytree(self.repository_v1, self.repository)
            root.run(f"{add_source} && apt-get update -q && apt-get install -y -q store",
                     self.repository)
            self.assertEqual(dpkg_status(root), "install ok installed 1")
            self.assertServiceRuns(root, "1", 1)
        finally:
            shutil.rmtree(self.repository, ignore_errors=True)
            os.rename(swap, self.repository)
        # Version 2 published.
        result = root.run("apt-get update -q && apt-get upgrade -y -q")
        self.assertIn("Unpacking store (2) over (1) ...\n", result.stdout)
        self.assertEqual(dpkg_status(root), "install ok installed 2")
        self.assertServiceRuns(root, "2", 2)

    def test_apt_refuses_what_the_key_does_not_sign(self):
        other = dict(self.env, GNUPGHOME=os.path.join(self.dir, "other-gnupg"))
        os.mkdir(other["GNUPGHOME"], 0o700)
        result = run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                      "Someone Else <else@example.org>", "ed25519", "sign", "never"], env=other)
        self.assertEqual(result.returncode, 0, result.stderr)

        def changed_package(deb):
            with open(os.path.join(deb, "store_2_amd64.deb"), "r+b") as f:
                f.seek(-100, os.SEEK_END)
                byte = f.read(1)
                f.seek(-100, os.SEEK_END)
                f.write(bytes([byte[0] ^ 1]))

        def resigned(deb):
            release = os.path.join(deb, "Release")
            for mode, target in (("--clearsign", "InRelease"), ("--detach-sign", "Release.gpg")):
                result = run(["gpg", "--batch", "--yes", "--armor", mode, "-o",
                              os.path.join(deb, target), release], env=other)
                self.assertEqual(result.returncode, 0, result.stderr)

        for name, change, message in (
                ("package changed", changed_package, "Hash Sum mismatch"),
                ("signed by another key", resigned,
                 "The following signatures couldn't be verified because the public key is not "
                 "available")):
            with self.subTest(name):
                repository = os.path.join(self.dir, "bad-" + name.replace(" ", "-"), "store")
                shutil.copytree(self.repository, repository)
                change(os.path.join(repository, "deb"))
                root = self.root("bad-" + name.replace(" ", "-"), systemd=False)
                result = run(root.command(
                    "rm -rf /etc/apt/sources.list /etc/apt/sources.list.d/*; "
                    "mkdir -p /etc/apt/keyrings; cp \"$1/store.asc\" /etc/apt/keyrings/ && "
                    "sed \"s|$2|$1|\" \"$2/store.sources\" > /etc/apt/sources.list.d/store.sources "
                    "&& apt-get update -q && apt-get install -y -q store",
                    repository, self.repository), timeout=240)
                self.assertEqual(result.returncode, 100, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(dpkg_status(root), "")


class ServiceRefusalTest(unittest.TestCase):
    """What --service and the repository options refuse, with the whole message."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelvo-service-refusal-")
        d = cls.dir
        cls.launcher = fake_elf(os.path.join(d, "bin", "kelvo"), 62)
        cls.jar = os.path.join(d, "store.jar")
        classes = os.path.join(d, "classes")
        sources = os.path.join(JAVA_SOURCES, "service", "demo", "store", "Store.java")
        assert run([os.path.join(JDK, "bin", "javac"), "-d", classes, sources]).returncode == 0
        assert run([os.path.join(JDK, "bin", "jar"), "--create", "--file", cls.jar, "-C",
                    classes, "."]).returncode == 0
        cls.env = dict(os.environ, GNUPGHOME=os.path.join(d, "gnupg"))
        os.mkdir(cls.env["GNUPGHOME"], 0o700)
        for uid in ("Kelvo Test <test@example.org>", "Kelvo Two <two@example.org>"):
            assert run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519",
                        "sign", "never"], env=cls.env).returncode == 0
        # A repository that holds version 1 already, and one whose key is another's.
        cls.published = os.path.join(d, "published")
        os.makedirs(os.path.join(cls.published, "deb"))
        open(os.path.join(cls.published, "deb", "store_1_amd64.deb"), "w").close()
        cls.foreign = os.path.join(d, "foreign")
        os.makedirs(cls.foreign)
        with open(os.path.join(cls.foreign, "foreign.asc"), "w") as f:
            f.write(run(["gpg", "--batch", "--armor", "--export", "two@example.org"],
                        env=cls.env).stdout)
        # A repository whose key file is a FIFO, which gpg would wait on.
        cls.hostile = os.path.join(d, "hostile")
        os.makedirs(cls.hostile)
        os.mkfifo(os.path.join(cls.hostile, "hostile.asc"))
        cls.fingerprint = re.search(r"^fpr:+([0-9A-F]{40}):", run(
            ["gpg", "--batch", "--with-colons", "--list-secret-keys", "test@example.org"],
            env=cls.env).stdout, re.M).group(1)

    @classmethod
    def tearDownClass(cls):
        stop_gpg_agents(cls.dir)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_refusals(self):
        d = self.dir
        user_rule = ("a user name is 1 to 31 lowercase letters, digits, '_' and '-', starting "
                     "with a letter or '_'")
        package = ["--app-version", "1", "--maintainer", "Jane Doe <jane@example.org>",
                   "--description", "keeps a count"]
        repository = ["--repository", os.path.join(d, "repo")]
        cases = [
            # name, options, message
            ("service without a package", ["--service"],
             "--service needs --deb or --rpm: the packages install the unit"),
            ("user without --service", package + ["--deb", "--service-user", "x"],
             "--service-user needs --service"),
            ("arguments without --service", package + ["--deb", "--service-arguments", "-x"],
             "--service-arguments needs --service"),
            ("after without --service", package + ["--rpm", "--service-after", "a.target"],
             "--service-after needs --service"),
            ("user of capitals", package + ["--deb", "--service", "--service-user", "Store"],
             f"bad service user 'Store' (--service-user): {user_rule}"),
            ("user with a line", package + ["--deb", "--service", "--service-user", "a\nb"],
             f"bad service user 'a\nb' (--service-user): {user_rule}"),
            ("root", package + ["--deb", "--service", "--service-user", "root"],
             "bad service user 'root': the service runs as a system user of its own"),
            ("name that is no user", package + ["--rpm", "--service", "--name", "Store"],
             f"bad service user 'Store' (the application name): {user_rule}"),
            ("name that is no unit", package + ["--rpm", "--service", "--name", "st+ore"],
             "bad application name 'st+ore' for --service: a unit name holds letters, digits "
             "and '.', '_', '-', starting with a letter or digit"),
            ("after that is no unit", package + ["--deb", "--service", "--service-after",
                                                 "network.target\nExecStartPre=/bin/sh"],
             "bad unit 'network.target\nExecStartPre=/bin/sh' (--service-after): a unit name is "
             "letters, digits and ':', '_', '.', '-', '\\' with a type, as network-online.target"),
            ("description ending in a backslash",
             package[:-1] + ["counts \\", "--deb", "--service"],
             "bad description 'counts \\' for --service: the unit's description holds no "
             "control characters and does not end with '\\'"),
            ("repository without a package", repository + ["--signing-key", "x"],
             "--repository needs --deb or --rpm: it publishes the packages"),
            ("repository without a key", package + ["--deb"] + repository,
             "--repository needs --signing-key"),
            ("sign without --rpm", package + ["--deb", "--sign", "--signing-key", "x"],
             "--sign needs --rpm: a Debian package is signed through its repository "
             "(--repository)"),
            ("key without --repository", package + ["--deb", "--signing-key", "x"],
             "--signing-key needs --repository or --sign"),
            ("url without --repository", package + ["--rpm", "--sign", "--signing-key", "x",
                                                    "--repository-url", "https://x.org/r"],
             "--repository-url needs --repository"),
            ("unknown key", package + ["--rpm", "--sign", "--signing-key", "nobody@example.org"],
             f"no secret key 'nobody@example.org' in the GnuPG keyring of {d}/gnupg"),
            ("key that names two", package + ["--rpm", "--sign", "--signing-key", "Kelvo"],
             f"signing key 'Kelvo' names 2 secret keys in the GnuPG keyring of {d}/gnupg: give "
             "a fingerprint"),
            ("key like an option", package + ["--rpm", "--sign", "--signing-key=--help"],
             "bad signing key '--help': name a key by its fingerprint, key ID or user ID, as for "
             "gpg --local-user"),
            ("url with a blank", package + ["--deb", "--signing-key", "test@example.org",
                                            *repository, "--repository-url", "https://x.org/a b"],
             "bad repository URL 'https://x.org/a b': an http, https, ftp or file URL without "
             "blanks, quotes, brackets or '$'"),
            ("url with a line", package + ["--deb", "--signing-key", "test@example.org",
                                           *repository, "--repository-url",
                                           "https://x.org/\ngpgcheck=0"],
             "bad repository URL 'https://x.org/\ngpgcheck=0': an http, https, ftp or file URL "
             "without blanks, quotes, brackets or '$'"),
            ("repository name", package + ["--deb", "--signing-key", "test@example.org",
                                           "--repository", os.path.join(d, "my repo")],
             f"bad repository directory {d}/my repo: its name, which names the repository, "
             "holds letters, digits and '.', '_', '-'"),
            ("version published", package + ["--deb", "--signing-key", "test@example.org",
                                             "--repository", self.published],
             f"package store_1_amd64.deb is already in repository {self.published}"),
            ("another key's repository", package + ["--deb", "--signing-key", "test@example.org",
                                                    "--repository", self.foreign],
             f"repository {self.foreign} is signed with the key in {self.foreign}/foreign.asc, "
             f"not with {self.fingerprint}"),
            ("repository key a FIFO", package + ["--deb", "--signing-key", "test@example.org",
                                                 "--repository", self.hostile],
             f"repository {self.hostile}: cannot read {self.hostile}/hostile.asc: a FIFO, not "
             "a regular file"),
            ("service under another package name",
             package + ["--deb", "--service", "--package-name", "store-server"],
             "--service names its unit, user and /opt directory after --name: give no other "
             "--package-name with it"),
        ]
        for name, options, message in cases:
            with self.subTest(name):
                output = os.path.join(d, "out", "store")
                command = [BUNDLE, "--name", "store", "--jar", self.jar, "--runtime", JDK,
                           "--launcher", self.launcher, "--output", output, *options, "--quiet"]
                if "--name" in options:
                    command[1:3] = []
                result = run(command, env=self.env)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(os.path.join(d, "out")))
                self.assertFalse(os.path.lexists(os.path.join(d, "repo")))


if __name__ == "__main__":
    unittest.main()
