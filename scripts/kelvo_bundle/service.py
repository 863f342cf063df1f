"""--service: the packages (--deb, --rpm) install a systemd unit NAME.service that runs
the launcher as a system user of its own, declared in a sysusers.d file, in a state
directory /var/lib/NAME, with what it prints going to the journal. Their maintainer
scripts create the user, enable and start the unit on install, restart it on upgrade and
stop it on removal (disabling it then, or on the purge of a .deb), and leave systemd alone
where it is not running (a container, a chroot), as Debian's and Fedora's packaging
helpers do.

Everything of the user's that reaches these files is either escaped for the file's
syntax (the unit's ExecStart arguments, its description) or refused (user names, unit
names): the maintainer scripts hold only names checked here."""
import dataclasses
import os
import re
import shutil
import tempfile
import typing

from .tools import BundleError, output_of, run

UNIT_DIR = "usr/lib/systemd/system"
SYSUSERS_DIR = "usr/lib/sysusers.d"
# A user name that every useradd and systemd-sysusers take (Debian's adduser default).
USER_NAME = re.compile(r"[a-z_][a-z0-9_-]{0,30}\Z")
# A unit name: a name of systemd's characters and a unit type.
UNIT_NAME = re.compile(r"[A-Za-z0-9:_.\\-]+(?:@[A-Za-z0-9:_.\\-]*)?\.(?:service|socket|target|"
                       r"device|mount|automount|swap|path|timer|slice|scope)\Z")
# The characters of an application name that can name a unit, a directory of /var/lib
# and a file in a shell script unquoted.
SERVICE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*\Z")
DEFAULT_AFTER = ("network.target",)
# Options whose values usually begin with '-'.
DASH_VALUE_OPTIONS = {"--service-arguments"}
# The JVM ends with status 143 (128 + SIGTERM) when systemd stops it: a clean stop.
# The sandbox: what a server that reads its runtime and writes its state directory
# needs, nothing that a JVM uses (the JIT writes executable memory, so no
# MemoryDenyWriteExecute; it serves the network, so no PrivateNetwork or address
# family list).
SANDBOX = (
    "NoNewPrivileges=yes",
    "ProtectSystem=strict",
    "ProtectHome=yes",
    "PrivateTmp=yes",
    "PrivateDevices=yes",
    "ProtectKernelTunables=yes",
    "ProtectKernelModules=yes",
    "ProtectKernelLogs=yes",
    "ProtectControlGroups=yes",
    "ProtectHostname=yes",
    "RestrictSUIDSGID=yes",
    "LockPersonality=yes",
    "RestrictRealtime=yes",
)


@dataclasses.dataclass(frozen=True)
class Service:
    """--service: the unit's user, ExecStart arguments and ordering."""
    user: str
    arguments: typing.Tuple[str, ...]
    after: typing.Tuple[str, ...]
    description: str


def add_options(parser):
    parser.add_argument("--service", action="store_true",
                        help="the packages (--deb, --rpm) install and start a systemd unit "
                        "NAME.service that runs the application as a system user of its own, "
                        "in the state directory /var/lib/NAME")
    parser.add_argument("--service-arguments", action="append", default=[], metavar="ARG",
                        help="an argument the unit gives the application (repeatable; --service)")
    parser.add_argument("--service-user", metavar="USER",
                        help="the system user the unit runs as, created on install (--service; "
                        "default: NAME)")
    parser.add_argument("--service-after", action="append", default=[], metavar="UNIT",
                        help="a unit the service starts after (repeatable; --service; default: "
                        "network.target)")


def check_service(options, name, packaged, synopsis):
    """Returns the Service part of the plan, or None without --service."""
    if not options.service:
        for option in ("service_user", "service_arguments", "service_after"):
            if getattr(options, option):
                raise BundleError(f"--{option.replace('_', '-')} needs --service")
        return None
    if not packaged:
        raise BundleError("--service needs --deb or --rpm: the packages install the unit")
    if not SERVICE_NAME.match(name):
        raise BundleError(f"bad application name '{name}' for --service: a unit name holds "
                          "letters, digits and '.', '_', '-', starting with a letter or digit")
    user = options.service_user if options.service_user is not None else name
    if not USER_NAME.match(user):
        given = "--service-user" if options.service_user is not None else "the application name"
        raise BundleError(f"bad service user '{user}' ({given}): a user name is 1 to 31 "
                          "lowercase letters, digits, '_' and '-', starting with a letter or '_'")
    if user == "root":
        raise BundleError("bad service user 'root': the service runs as a system user of its own")
    for unit in options.service_after:
        if not UNIT_NAME.match(unit):
            raise BundleError(f"bad unit '{unit}' (--service-after): a unit name is letters, "
                              "digits and ':', '_', '.', '-', '\\' with a type, as "
                              "network-online.target")
    # The unit's description is the package's synopsis, taken as it is (no escapes).
    if synopsis is None or re.search(r"[\x00-\x1f\x7f]|\\\Z", synopsis):
        raise BundleError(f"bad description '{synopsis}' for --service: the unit's description "
                          "holds no control characters and does not end with '\\'")
    return Service(user=user, arguments=tuple(options.service_arguments),
                   after=tuple(options.service_after) or DEFAULT_AFTER,
                   description=synopsis)


def exec_argument(text):
    """One word of a unit's ExecStart: double-quoted, with systemd's C escapes for '\\',
    '"' and control characters, '%%' for a '%' (a specifier) and '$$' for a '$' (a
    variable)."""
    out = []
    for c in text:
        if c in '\\"':
            out.append("\\" + c)
        elif c == "%":
            out.append("%%")
        elif c == "$":
            out.append("$$")
        elif ord(c) < 0x20 or ord(c) == 0x7f:
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def unit_text(service, name):
    """The unit file NAME.service."""
    command = " ".join([f"/opt/{name}/{name}"] + [exec_argument(a) for a in service.arguments])
    lines = [
        "[Unit]",
        f"Description={service.description.strip().replace('%', '%%')}",
        f"After={' '.join(service.after)}",
        "",
        "[Service]",
        "Type=exec",
        f"ExecStart={command}",
        f"User={service.user}",
        f"Group={service.user}",
        f"StateDirectory={name}",
        f"WorkingDirectory=/var/lib/{name}",
        "StandardOutput=journal",
        "StandardError=journal",
        f"SyslogIdentifier={name}",
        "SuccessExitStatus=143",
        "Restart=on-failure",
        "RestartSec=5s",
        *SANDBOX,
        "",
        "[Install]",
        "WantedBy=multi-user.target",
    ]
    return "\n".join(lines) + "\n"


def check_unit(plan, bundle):
    """Has systemd-analyze verify the unit, its ExecStart naming the launcher of the bundle
    being made in place of the one it will be installed as."""
    if plan.service is None:
        return
    analyze = plan.host.program("systemd-analyze")
    if analyze is None:
        plan.report.warn("the unit is not verified: no systemd-analyze (the systemd package)")
        return
    name = plan.name
    text = unit_text(plan.service, name).replace(
        f"ExecStart=/opt/{name}/{name}",
        "ExecStart=" + exec_argument(os.path.join(os.path.abspath(bundle), name)), 1)
    directory = tempfile.mkdtemp(prefix=".kelvo-unit-", dir=os.path.dirname(bundle))
    try:
        unit = os.path.join(directory, f"{name}.service")
        with open(unit, "w", encoding="utf-8") as f:
            f.write(text)
        result = run(plan.report, [analyze, "verify", unit])
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if result.returncode != 0:
        lines = output_of(result).strip().splitlines()
        raise BundleError(f"systemd-analyze verify refuses the unit {name}.service: "
                          f"{lines[-1] if lines else 'no output'}", output_of(result))
    for line in output_of(result).strip().splitlines():
        plan.report.warn(f"systemd-analyze verify: {line}")


def sysusers_text(service, name):
    """The sysusers.d file: the user, a group of its name, its home the state directory."""
    return (f"# The system user of {name}.service.\n"
            f'u {service.user} - "{name} service" /var/lib/{name}\n')


# What lintian would report that the Debian package's scripts do on purpose.
LINTIAN_OVERRIDES = """\
# Made without debhelper, whose deb-systemd-helper and deb-systemd-invoke would call
# systemctl for them: the scripts call it themselves, only where systemd runs.
{name}: maintainer-script-calls-systemctl [*]
"""


def package_paths(service, name):
    """The files a package of the service holds besides the bundle."""
    if service is None:
        return []
    return [f"/{UNIT_DIR}/{name}.service", f"/{SYSUSERS_DIR}/{name}.conf"]


def install(service, name, root):
    """Writes the unit and the sysusers.d file into a package's root (and, into a Debian
    package's, the lintian overrides of its scripts)."""
    if service is None:
        return
    for directory, file, text in ((UNIT_DIR, f"{name}.service", unit_text(service, name)),
                                  (SYSUSERS_DIR, f"{name}.conf", sysusers_text(service, name))):
        os.makedirs(os.path.join(root, directory), exist_ok=True)
        with open(os.path.join(root, directory, file), "w", encoding="utf-8") as f:
            f.write(text)
    overrides = os.path.join(root, "usr", "share", "lintian", "overrides", name)
    if os.path.exists(overrides):
        with open(overrides, "a", encoding="utf-8") as f:
            f.write(LINTIAN_OVERRIDES.format(name=name))


# systemd-sysusers comes with systemd, or alone in one of these packages.
DEB_DEPENDS = "systemd | systemd-standalone-sysusers | systemd-sysusers"
RPM_REQUIRES = "/usr/bin/systemd-sysusers"
RUNNING = "[ -d /run/systemd/system ]"


def deb_depends(service):
    """What the Depends field adds for the service."""
    return "" if service is None else ", " + DEB_DEPENDS


def deb_scripts(service, name):
    """The Debian maintainer scripts (file name: text), as dh_installsysusers and
    dh_installsystemd write them: the user made on configure; where systemd runs, the unit
    enabled and started on the first install, restarted on an upgrade (or a reinstall)
    while it is enabled, and stopped on removal; its enablement undone on purge."""
    if service is None:
        return {}
    unit = f"{name}.service"
    return {
        "postinst": f"""#!/bin/sh
set -e
if [ "$1" = configure ]; then
\tsystemd-sysusers {name}.conf
fi
if [ "$1" = configure ] || [ "$1" = abort-upgrade ] || [ "$1" = abort-deconfigure ] || [ "$1" = abort-remove ]; then
\tif {RUNNING}; then
\t\tsystemctl --system daemon-reload >/dev/null || true
\t\tif [ -z "$2" ]; then
\t\t\tsystemctl enable {unit} >/dev/null 2>&1 || true
\t\t\tsystemctl start {unit} >/dev/null || true
\t\telif systemctl --quiet is-enabled {unit} 2>/dev/null; then
\t\t\tsystemctl restart {unit} >/dev/null || true
\t\tfi
\tfi
fi
""",
        "prerm": f"""#!/bin/sh
set -e
if [ "$1" = remove ] && {RUNNING}; then
\tsystemctl stop {unit} >/dev/null || true
fi
""",
        "postrm": f"""#!/bin/sh
set -e
if [ "$1" = remove ] && {RUNNING}; then
\tsystemctl --system daemon-reload >/dev/null || true
fi
if [ "$1" = purge ]; then
\trm -f /etc/systemd/system/multi-user.target.wants/{unit}
fi
""",
    }


def rpm_requires(service):
    return [] if service is None else [RPM_REQUIRES]


def rpm_scriptlets(service, name):
    """The RPM package's scriptlets, as Fedora's %sysusers and %systemd macros make them: $1 is
    the number of the package's versions installed after the step (1 on the first
    install, 2 on an upgrade, 0 on the last removal)."""
    if service is None:
        return ""
    unit = f"{name}.service"
    return f"""
%post
systemd-sysusers /{SYSUSERS_DIR}/{name}.conf || :
if {RUNNING}; then
  systemctl --system daemon-reload >/dev/null || :
  if [ $1 -eq 1 ]; then
    systemctl enable {unit} >/dev/null 2>&1 || :
    systemctl start {unit} >/dev/null || :
  fi
fi

%preun
if [ $1 -eq 0 ] && {RUNNING}; then
  systemctl --no-reload disable --now {unit} >/dev/null 2>&1 || :
fi

%postun
if {RUNNING}; then
  systemctl --system daemon-reload >/dev/null || :
  if [ $1 -ge 1 ]; then
    systemctl try-restart {unit} >/dev/null || :
  fi
fi
"""
