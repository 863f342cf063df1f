"""Class-data archives of the application, made from training runs of the finished
bundle (--cds): on this machine a static archive of the classes the application loads
and a dynamic one on top of it; for the other target, whose runs go through the
emulator, one dynamic archive."""
import os

from . import emulation, reproducible, runtime
from .config import APPDIR, class_path, expand_appdir, write_config
from .targets import host_target
from .tools import BundleError, TimeLimitError, failure, last_line, output_of, run

# The application class-data archives, relative to the bundle (the launcher's working
# directory): a static one and a dynamic one on top of it.
CDS_ARCHIVE = "app.jsa"
CDS_TOP_ARCHIVE = "app-top.jsa"


def add_cds_archives(plan, bundle):
    """Makes the application's class-data archives and names them in config.json's vmArgs."""
    # The JVM takes the archives only with the jars' times they were made with: those that
    # SOURCE_DATE_EPOCH brings back come first.
    if plan.jars:
        reproducible.clamp_times(os.path.join(bundle, "lib"), plan.epoch)
    if plan.working_directory == "bundle" and plan.target == host_target():
        add_static_archives(plan, bundle)
    else:
        add_dynamic_archive(plan, bundle)
    drop_unmapped_base_archive(plan, bundle)


def archives_option(*names):
    """The option that names the archives in config.json: by $APPDIR, so that they are
    found from any directory the program runs in."""
    return "-XX:SharedArchiveFile=" + ":".join(f"{APPDIR}/{name}" for name in names)


# The JVM says on standard output, in the program's output, when it refuses an archive;
# kelvo-bundle --check says it, and why.
QUIET_REFUSAL = "-Xlog:cds=off,cds+dynamic=off"


def write_final_config(plan, bundle, *names):
    options = (QUIET_REFUSAL, archives_option(*names))
    write_config(plan, bundle, plan.vm_args + options, launcher_vm_args=options,
                 archived_class_path=archived_class_path(plan, bundle))


def archived_class_path(plan, bundle):
    """The class path entries the archives were made with, each with the size and the
    modification time (in whole seconds) that the JVM compares, for --check to say why the
    JVM refuses an archive."""
    entries = []
    for entry in class_path(plan):
        status = os.stat(os.path.join(bundle, entry))
        entries.append({"file": entry, "size": status.st_size, "modified": int(status.st_mtime)})
    return entries


def in_bundle(bundle, name):
    """The absolute path of a file of the bundle, for the training runs' options."""
    return os.path.join(os.path.abspath(bundle), name)


def dump_vm_args(plan, bundle):
    """The application's JVM options for a dump run by java, $APPDIR put in as the
    launcher puts it."""
    return [expand_appdir(arg, os.path.abspath(bundle)) for arg in plan.vm_args]


def training_run(plan, bundle, vm_args, what):
    """Runs the bundle once with the training arguments and the given JVM options, in the
    work directory (a program run in the caller's directory writes nothing elsewhere),
    within the time limit and with the training input."""
    plan.report.step(what)
    write_config(plan, bundle, vm_args)
    with open(plan.cds.input, "rb") as stdin:
        try:
            result = emulation.run_on_target(
                plan.report, plan.host, plan.target,
                [os.path.join(bundle, plan.name), *plan.cds.arguments],
                plan.runtime.source, cwd=os.path.dirname(bundle), stdin=stdin,
                time_limit=plan.cds.time_limit)
        except TimeLimitError as error:
            raise BundleError(f"the training run took longer than {error.limit:g} s "
                              "(--cds-time-limit), and was ended", output_of(error.result))
    if result.returncode not in (0, plan.cds.status):
        display = needs_display(result)
        if display:
            raise BundleError(f"the training run opens a window, and there is no display "
                              f"({display}): run kelvo-bundle where there is one (DISPLAY set, "
                              "under xvfb-run, say) or give --cds-run arguments that open none",
                              output_of(result))
        raise failure("the training run", result)
    return result


# What the JVM's windowing says when a program opens a window without a display.
NO_DISPLAY = ("java.awt.HeadlessException", "Can't connect to X11 window server",
              "No X11 DISPLAY variable was set")


def needs_display(result):
    """What in a failed run's output says it found no display, or None."""
    output = result.stderr + result.stdout
    return next((text for text in NO_DISPLAY if text in output), None)


def add_dynamic_archive(plan, bundle):
    """Makes app.jsa from one training run, on top of the runtime's own archive. Where
    the JVM refuses app.jsa (a jar replaced, the files' times lost, the descriptor's
    directory missing) it still maps the runtime's own archive, which a static archive in
    its place would take away.

    In the caller's directory the training run, like every run, gets the class path
    through the bundle's directory at a descriptor (config.json's classPathDescriptor):
    entries that read the same wherever the bundle lies, as the archive needs."""
    jre = os.path.join(bundle, "jre")
    # An application archive extends the runtime's own one, which a jlinked runtime lacks.
    if runtime.find_base_archive(jre) is None:
        runtime.dump_base_archive(plan.report, plan.host, plan.target, plan.runtime.source, jre)
    result = training_run(plan, bundle, plan.vm_args + (
        "-XX:ArchiveClassesAtExit=" + in_bundle(bundle, CDS_ARCHIVE),),
        f"training run: the dynamic class-data archive {CDS_ARCHIVE}")
    if not os.path.isfile(os.path.join(bundle, CDS_ARCHIVE)):
        raise BundleError(f"the training run made no {CDS_ARCHIVE}: {last_line(result)}",
                          output_of(result))
    write_final_config(plan, bundle, CDS_ARCHIVE)


def list_loaded_classes(plan, bundle, title):
    """Runs the training run that lists the classes the application loads; returns the
    runtime's java and the list's path."""
    java = os.path.join(bundle, "jre", "bin", "java")
    if not os.access(java, os.X_OK):
        raise BundleError("--cds needs the runtime's bin/java to make its class-data archive")
    class_list = os.path.join(os.path.dirname(bundle), "classes.lst")
    training_run(plan, bundle, plan.vm_args + ("-XX:DumpLoadedClassList=" + class_list,),
                 f"{title}: listing the classes the application loads")
    return java, class_list


def add_static_archives(plan, bundle):
    """Makes app.jsa and app-top.jsa and names them in config.json's vmArgs.

    The training run lists the classes that the application loads; a static archive of
    them, app.jsa, replaces the runtime's own archive (besides the classes it holds the
    objects of their static fields and the generated method handle classes that the
    application's lambdas use). A second training run on top of it adds app-top.jsa,
    a dynamic archive with the classes that the application's own class loaders load,
    which a static archive cannot hold.
    """
    java, class_list = list_loaded_classes(plan, bundle, "training run 1 of 2")
    # The JVM uses the archive only with the class path it was made with, so the dump gets
    # the launcher's class path and the application's options (its heap and collector
    # decide which objects the archive can hold).
    plan.report.step(f"dumping the class-data archive {CDS_ARCHIVE}")
    result = run(plan.report, [java, "-Xshare:dump", "-XX:SharedClassListFile=" + class_list,
                               "-XX:SharedArchiveFile=" + CDS_ARCHIVE,
                               "-cp", ":".join(class_path(plan)), *dump_vm_args(plan, bundle)],
                 cwd=bundle, env=emulation.JAVA_TOOL_ENV)
    if result.returncode != 0 or not os.path.isfile(os.path.join(bundle, CDS_ARCHIVE)):
        raise BundleError(f"the class-data archive could not be made: {last_line(result)}",
                          output_of(result))
    training_run(plan, bundle, plan.vm_args + (
        "-XX:SharedArchiveFile=" + in_bundle(bundle, CDS_ARCHIVE),
        "-XX:ArchiveClassesAtExit=" + in_bundle(bundle, CDS_TOP_ARCHIVE)),
        f"training run 2 of 2: the dynamic class-data archive {CDS_TOP_ARCHIVE}")
    archives = [CDS_ARCHIVE]
    if os.path.isfile(os.path.join(bundle, CDS_TOP_ARCHIVE)):
        archives.append(CDS_TOP_ARCHIVE)
    write_final_config(plan, bundle, *archives)


def compressed_oops(plan, bundle, vm_args):
    """Whether the JVM runs with compressed object pointers under vm_args, or None when
    that is left to the machine's memory (neither the heap size nor the flag given)."""
    java = os.path.join(bundle, "jre", "bin", "java")
    result = emulation.run_on_target(
        plan.report, plan.host, plan.target,
        [java, *[expand_appdir(arg, os.path.abspath(bundle)) for arg in vm_args],
         "-XX:+PrintFlagsFinal", "-version"], plan.runtime.source, cwd=os.path.dirname(bundle))
    flags = {}
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) >= 4 and words[2] == "=":
            flags[words[1]] = (words[3], line.rstrip().endswith("{command line}"))
    if result.returncode != 0 or "UseCompressedOops" not in flags:
        return None
    fixed = flags["UseCompressedOops"][1] or flags.get("MaxHeapSize", (None, False))[1]
    return flags["UseCompressedOops"][0] == "true" if fixed else None


# The runtime's own archives beside its JVM library: jlink's --generate-cds-archive makes
# both, and the JVM maps the one that fits its object pointers.
BASE_ARCHIVES = {True: "classes.jsa", False: "classes_nocoops.jsa"}


def drop_unmapped_base_archive(plan, bundle):
    """Removes the runtime's archive for the object pointers that none of the bundle's
    launchers runs with: when the JVM options fix them (by the heap size or the flag),
    the other archive is never mapped."""
    base = runtime.find_base_archive(os.path.join(bundle, "jre"))
    if base is None:
        return
    option_lists = [plan.vm_args] + [l.vm_args for l in plan.launchers if l.vm_args is not None]
    used = {compressed_oops(plan, bundle, vm_args) for vm_args in option_lists}
    if None in used:
        return
    for oops, name in BASE_ARCHIVES.items():
        path = os.path.join(os.path.dirname(base), name)
        if oops not in used and os.path.isfile(path):
            os.remove(path)
