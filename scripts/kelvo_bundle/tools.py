"""Refusals, progress lines, the one place where kelvo-bundle runs other programs, and
where a directory to make would fail."""
import dataclasses
import os
import shlex
import signal
import subprocess
import sys

PROG = "kelvo-bundle"

QUIET, NORMAL, VERBOSE = 0, 1, 2


class BundleError(Exception):
    """A refusal: one line, and the whole output of the program that failed, if any."""

    def __init__(self, message, output=""):
        super().__init__(message)
        self.output = output


@dataclasses.dataclass(frozen=True)
class Reporter:
    """Writes the progress lines to standard error: none when quiet, the steps normally,
    the steps and the commands run when verbose."""

    level: int = NORMAL

    def step(self, text):
        if self.level >= NORMAL:
            print(f"{PROG}: {text}", file=sys.stderr, flush=True)

    def warn(self, text):
        if self.level >= NORMAL:
            print(f"{PROG}: warning: {text}", file=sys.stderr, flush=True)

    def command(self, command, env=None, cwd=None):
        if self.level < VERBOSE:
            return
        # What differs from this script's own environment is part of the command.
        changed = [f"{k}={shlex.quote(v)}" for k, v in sorted((env or {}).items())
                   if os.environ.get(k) != v]
        where = f"(in {shlex.quote(cwd)}) " if cwd else ""
        print(f"{PROG}: running {where}{' '.join(changed + [shlex.join(command)])}",
              file=sys.stderr, flush=True)


def run(report, command, env=None, cwd=None, stdin=None, time_limit=None):
    """Runs a program to its end with its output captured, its standard input from the
    file object stdin (default /dev/null); names it first when verbose. Raises BundleError
    when the program cannot be started, or outlives time_limit seconds: then it is killed
    with every process of its own session."""
    report.command(command, env, cwd)
    try:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, errors="replace", env=env, cwd=cwd,
                                   stdin=subprocess.DEVNULL if stdin is None else stdin,
                                   start_new_session=time_limit is not None)
    except OSError as error:
        raise BundleError(f"cannot run {command[0]}: {error.strerror}")
    try:
        stdout, stderr = process.communicate(timeout=time_limit)
    except subprocess.TimeoutExpired:
        kill_session(process)
        stdout, stderr = process.communicate()
        raise TimeLimitError(time_limit, subprocess.CompletedProcess(
            command, process.returncode, stdout, stderr))
    except BaseException:
        kill_session(process)
        process.communicate()
        raise
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def kill_session(process):
    """Kills a program started in a session of its own, and what it started there."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (PermissionError, ProcessLookupError):
        process.kill()


class TimeLimitError(Exception):
    """A program ran longer than it was given; result holds the output it made."""

    def __init__(self, limit, result):
        super().__init__(f"ran longer than {limit:g} s")
        self.limit = limit
        self.result = result


def output_of(result):
    """The whole output of a finished program, standard error after standard output."""
    return "".join(text if text.endswith("\n") else text + "\n"
                   for text in (result.stdout, result.stderr) if text)


def last_line(result):
    lines = (result.stderr or result.stdout or "").strip().splitlines()
    return lines[-1] if lines else "no output"


def summary(result):
    """The line of a failed program's output that says what went wrong: a Java tool's
    error or exception (its stack follows), else the last line."""
    for line in (result.stderr or result.stdout or "").splitlines():
        if line.startswith(("Error:", "Exception in thread")):
            return line
    return last_line(result)


def failure(what, result):
    """The refusal for a program that failed: its status and the line that says why, with
    the whole output shown before it."""
    return BundleError(f"{what} failed with status {result.returncode}: {summary(result)}",
                       output_of(result))


def missing_directory_problem(path):
    """Says why the directory path cannot be made (an existing part of it is no directory),
    or returns None when it exists or can be made."""
    path = os.path.abspath(path)
    while not os.path.lexists(path):
        path = os.path.dirname(path)
    return None if os.path.isdir(path) else f"{path} is not a directory"
