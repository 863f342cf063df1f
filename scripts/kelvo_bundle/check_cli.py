"""kelvo-bundle --check DIR: the command line of the check that check.bundle_problems
makes of a finished bundle; prints each problem on standard output."""
import argparse
import os
import sys

from .check import bundle_problems
from .host import resolve_host
from .tools import NORMAL, PROG, QUIET, VERBOSE, BundleError, Reporter


def usage_error(message):
    """A bad command line: one line, status 2, as the build's own command line gives it."""
    print(f"{PROG}: error: {message}", file=sys.stderr)
    sys.exit(2)


def main(argv):
    """kelvo-bundle --check DIR: prints the bundle's problems on standard output; returns
    1 when there are any."""
    parser = argparse.ArgumentParser(prog=f"{PROG} --check", description="Reads a bundle as "
                                     "the launcher will and prints each problem found.")
    parser.add_argument("--check", required=True, metavar="DIR", help="the bundle to check")
    parser.add_argument("--jlink-jdk", metavar="JDK",
                        help="the JDK whose jdeps finds the modules the jars need (default: "
                        "JAVA_HOME, else the JDK of javac on PATH)")
    parser.error = usage_error
    talk = parser.add_mutually_exclusive_group()
    talk.add_argument("--quiet", "-q", action="store_const", dest="verbosity", const=QUIET,
                      default=NORMAL, help="print nothing but the problems")
    talk.add_argument("--verbose", "-v", action="store_const", dest="verbosity", const=VERBOSE,
                      help="print the commands run")
    options = parser.parse_args(argv)
    report = Reporter(options.verbosity)
    try:
        if not os.path.isdir(options.check):
            raise BundleError(f"bundle {options.check} is not a directory")
        report.step(f"checking the bundle {options.check}")
        host = resolve_host(options.jlink_jdk)
        problems = bundle_problems(options.check, report, host, host.host_jdk())
    except BundleError as error:
        sys.stderr.write(error.output)
        print(f"{PROG}: error: {error}", file=sys.stderr)
        return 1
    for line in problems:
        print(line)
    return 1 if problems else 0
