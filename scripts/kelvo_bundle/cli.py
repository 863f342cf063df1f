"""The command line of kelvo-bundle: its options, and main, which makes the plan and
then the bundle, and turns a refusal into one "kelvo-bundle: error: " line."""
import argparse
import os
import sys

from . import (associations, build, check_cli, content, desktop, inputs, modular, names, plan,
               repository, rpm, service)
from .targets import TARGETS
from .tools import NORMAL, PROG, QUIET, VERBOSE, BundleError, Reporter

# Options whose values usually begin with '-'.
DASH_VALUE_OPTIONS = {"--vm-arg", "--cds-run", "--arguments"} | service.DASH_VALUE_OPTIONS


def add_options(parser):
    parser.add_argument("--version", action="version", version=f"{PROG} {version()}",
                        help="print kelvo-bundle's version and exit")
    parser.add_argument("--check", metavar="DIR",
                        help="read the finished bundle DIR as the launcher will and print each "
                        "problem, one line each (status 1 when there is any; takes --jlink-jdk, "
                        "--quiet and --verbose besides; see kelvo-bundle --check --help)")
    parser.add_argument("--name", required=True, help="application name: the launcher's file name")
    parser.add_argument("--jar", action="append", default=[], dest="jars", metavar="JAR",
                        help="an application jar (repeatable), copied to lib/")
    parser.add_argument("--input", action="append", default=[], dest="inputs", metavar="DIR",
                        help="a directory whose jars (sorted by name) are the application's "
                        "(repeatable; not with --jar)")
    parser.add_argument("--main-jar", metavar="JAR",
                        help="the jar whose manifest names the main class: a file name in the "
                        "first --input directory, or else a path, put first on the class path")
    parser.add_argument("--skip-missing-class-path", action="store_true",
                        help="leave out, with a warning, a jar that the Class-Path of a jar's "
                        "manifest names and that is not found, as the JVM does (default: refuse "
                        "it)")
    parser.add_argument("--main-class",
                        help="fully qualified main class (default: the main jar's Main-Class)")
    parser.add_argument("--vm-arg", action="append", default=[], dest="vm_args", metavar="ARG",
                        help="a JVM option for config.json (repeatable), tried with the "
                        "bundle's runtime")
    runtime = parser.add_mutually_exclusive_group(required=True)
    runtime.add_argument("--runtime",
                         help="a JDK home (jlink makes the runtime) or a runtime directory to copy")
    runtime.add_argument("--fetch-runtime", action="store_true",
                         help="download Debian's OpenJDK for the target into the cache (once) and "
                         "link the runtime from it")
    parser.add_argument("--cache-dir", metavar="DIR",
                        help="where --fetch-runtime keeps what it downloads (default: "
                        "$XDG_CACHE_HOME/kelvo or ~/.cache/kelvo)")
    parser.add_argument("--jlink-jdk", metavar="JDK",
                        help="the JDK for this machine whose jlink and jdeps link a runtime for "
                        "the other target (default: JAVA_HOME, else the JDK of javac on PATH)")
    parser.add_argument("--modules", action="append", metavar="MOD[,MOD...]",
                        help="the modules of the runtime, in place of those jdeps finds in the "
                        "jars (repeatable)")
    parser.add_argument("--add-modules", action="append", default=[], metavar="MOD[,MOD...]",
                        help="modules the runtime gets besides those found or given (repeatable)")
    parser.add_argument("--target", choices=sorted(TARGETS), default=None,
                        help="target platform (default: the host)")
    parser.add_argument("--launcher", help="the kelvo executable (default: the target's kelvo "
                        "in share/kelvo/ of an installed release, or build/kelvo or "
                        "build-aarch64/kelvo in the source tree); copied stripped")
    parser.add_argument("--output", required=True,
                        help="bundle directory to create (its missing parents too)")
    parser.add_argument("--cds", action="store_true",
                        help="add an application class-data archive from a training run")
    parser.add_argument("--cds-run", metavar="ARGS",
                        help="the application's arguments for the training run (one string, "
                        "split like a shell command line; default: none)")
    parser.add_argument("--cds-time-limit", metavar="SECONDS",
                        help="end a training run that takes longer, and refuse the bundle "
                        "(default: 600)")
    parser.add_argument("--cds-input", metavar="FILE",
                        help="the training run's standard input (default: /dev/null)")
    parser.add_argument("--cds-status", metavar="N",
                        help="an exit status of the training run accepted besides 0")
    parser.add_argument("--profile", choices=["cli"],
                        help="JVM options for a kind of program: cli, a short-lived "
                        "command-line tool (no optimizing compiler; see README)")
    modular.add_options(parser)
    content.add_options(parser)
    parser.add_argument("--app-version", "--deb-version", dest="app_version", metavar="VERSION",
                        help="the application's version, recorded in config.json (appVersion) "
                        "and the version of its packages (--deb-version is another name for it)")
    add_launcher_options(parser)
    add_deb_options(parser)
    names.add_options(parser)
    rpm.add_options(parser)
    desktop.add_options(parser)
    service.add_options(parser)
    repository.add_options(parser)
    associations.add_options(parser)
    talk = parser.add_mutually_exclusive_group()
    talk.add_argument("--quiet", "-q", action="store_const", dest="verbosity", const=QUIET,
                      default=NORMAL, help="print nothing but errors")
    talk.add_argument("--verbose", "-v", action="store_const", dest="verbosity", const=VERBOSE,
                      help="print the commands run besides the steps")


def add_launcher_options(parser):
    parser.add_argument("--working-directory", choices=["caller", "bundle"], default="caller",
                        help="where the program runs: in the directory it is started from "
                        "(caller, the default, as with java -cp) or in the bundle's")
    parser.add_argument("--arguments", action="append", default=[], metavar="ARG",
                        help="a default argument for main (repeatable), given when the command "
                        "line gives none")
    parser.add_argument("--add-launcher", action="append", default=[], metavar="NAME=FILE",
                        help="a further launcher NAME of the bundle (repeatable): FILE, a "
                        "properties file (main-class, main-jar, java-options, arguments, "
                        "working-directory, linux-shortcut) or a .json file with the members "
                        "of a config.json launchers entry, gives what differs for it")


def add_deb_options(parser):
    parser.add_argument("--deb", action="store_true",
                        help="also write the Debian package NAME_VERSION_ARCH.deb of the bundle")
    parser.add_argument("--maintainer", metavar="'NAME <ADDRESS>'",
                        help="the package's maintainer (--deb, --rpm)")
    parser.add_argument("--description", metavar="SYNOPSIS",
                        help="the package's one-line description (--deb, --rpm)")
    parser.add_argument("--long-description", metavar="TEXT",
                        help="the package's extended description; an empty line separates "
                        "paragraphs (--deb, --rpm; default: a sentence naming the application)")
    parser.add_argument("--section", help="the package's archive section (--deb; default: misc)")
    parser.add_argument("--copyright", metavar="FILE",
                        help="the application's copyright file, installed as "
                        "/usr/share/doc/NAME/copyright (--deb, --rpm; default: a note naming the "
                        "maintainer and the runtime's legal notices)")
    parser.add_argument("--deb-output", metavar="DIR",
                        help="the directory the package is written to (--deb; default: the "
                        "one that holds --output)")


def version():
    """kelvo-bundle's version: the first line of VERSION, in the source tree beside scripts/
    or in share/kelvo/ of a release."""
    path = os.path.join(os.path.dirname(os.path.dirname(plan.PACKAGE_DIR)), "VERSION")
    try:
        return inputs.read_text(path).split("\n", 1)[0].strip() or "(unknown version)"
    except inputs.InputError:
        return "(unknown version)"


def fail(message, status=1):
    print(f"{PROG}: error: {message}", file=sys.stderr)
    sys.exit(status)


def parse_arguments(argv):
    """Returns the options, an argparse namespace that nothing changes afterwards."""
    parser = argparse.ArgumentParser(prog=PROG, description="Makes a directory that starts a Java "
                                     "application with the kelvo launcher.")
    parser.error = lambda message: fail(message, status=2)
    add_options(parser)
    # argparse would take the -Xmx1g of "--vm-arg -Xmx1g" for an option of its own.
    joined = []
    pending = False
    for arg in argv:
        if pending:
            joined[-1] += "=" + arg
            pending = False
        else:
            joined.append(arg)
            pending = arg in DASH_VALUE_OPTIONS
    return parser.parse_args(joined)


def main(argv):
    if "--check" in argv or any(arg.startswith("--check=") for arg in argv):
        return check_cli.main(argv)
    options = parse_arguments(argv)
    try:
        build.make_bundle(plan.make_plan(options, Reporter(options.verbosity)))
    except BundleError as error:
        sys.stderr.write(error.output)
        fail(str(error))
    except OSError as error:
        where = f"{error.filename}: " if error.filename else ""
        fail(where + (error.strerror or str(error)))
    return 0
