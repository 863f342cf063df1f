"""Running programs for the other target on this machine, under its user-mode emulator:
the training runs, the runtime's class-data dumps and the JVM option check."""
import os

from .targets import TARGETS, host_target
from .tools import run

# The JDK's tools and the JVM convert file names by the locale, and in the POSIX locale
# they fail on any name that is not ASCII; so what this script runs gets the UTF-8 locale
# built into glibc, whatever the caller's locale is.
JAVA_TOOL_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def target_emulator(host, target):
    """Returns the command prefix and environment that run a program for the target here,
    or None when the emulator or the target's system libraries are missing."""
    if target == host_target():
        return [], JAVA_TOOL_ENV
    emulator = host.emulator(target)
    sysroot = host.sysroots[target]
    if emulator is None or not os.path.isdir(os.path.join(sysroot, "lib")):
        return None
    return [emulator], dict(JAVA_TOOL_ENV, QEMU_LD_PREFIX=sysroot)


def missing_emulator(host, target):
    """Says what is missing to run programs for the target here, or None."""
    if target_emulator(host, target) is not None:
        return None
    if host.emulator(target) is None:
        return f"{TARGETS[target]['emulator']} on PATH (package qemu-user-static)"
    return (f"the target's C library: there is none in {host.sysroots[target]} "
            "(QEMU_LD_PREFIX)")


def tree_library_dirs(target, runtime):
    """The library directories of the Debian tree a runtime was unpacked into (where its
    zlib lies, say), or [] for a runtime elsewhere."""
    home = os.path.realpath(runtime)
    jvm_dir = os.path.join(os.sep, "usr", "lib", "jvm")
    if not os.path.dirname(home).endswith(jvm_dir):
        return []
    root = os.path.dirname(home)[:-len(jvm_dir)]
    triplet = os.path.basename(TARGETS[target]["sysroot"])
    return [d for d in (os.path.join(root, "lib", triplet), os.path.join(root, "usr", "lib", triplet))
            if os.path.isdir(d)]


def run_on_target(report, host, target, command, runtime, cwd=None, stdin=None,
                  time_limit=None):
    """Runs a program for the target, under the emulator on another machine, with the
    libraries of the tree its runtime came from on the library path."""
    prefix, env = target_emulator(host, target)
    if prefix:
        dirs = tree_library_dirs(target, runtime)
        if dirs:
            env = dict(env, LD_LIBRARY_PATH=os.pathsep.join(
                dirs + [d for d in [env.get("LD_LIBRARY_PATH")] if d]))
    return run(report, prefix + command, env=env, cwd=cwd, stdin=stdin, time_limit=time_limit)
