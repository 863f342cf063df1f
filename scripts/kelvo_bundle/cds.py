"""Class-data archives of the application, made from training runs of the finished
bundle (--cds): on this machine a static archive of the classes the application loads
and a dynamic one on top of it; for the other target, whose runs go through the
emulator, one dynamic archive."""
import os

from . import emulation, runtime
from .config import APPDIR, class_path, expand_appdir, write_config
from .targets import host_target
from .tools import BundleError, failure, last_line, output_of, run

# The application class-data archives, relative to the bundle (the launcher's working
# directory): a static one and a dynamic one on top of it.
CDS_ARCHIVE = "app.jsa"
CDS_TOP_ARCHIVE = "app-top.jsa"


def add_cds_archives(plan, bundle):
    """Makes the application's class-data archives and names them in config.json's vmArgs."""
    if plan.working_directory == "caller":
        add_runtime_classes_archive(plan, bundle)
    elif plan.target == host_target():
        add_static_archives(plan, bundle)
    else:
        add_dynamic_archive(plan, bundle)


def archives_option(*names):
    """The option that names the archives in config.json: by $APPDIR, so that they are
    found from any directory the program runs in."""
    return "-XX:SharedArchiveFile=" + ":".join(f"{APPDIR}/{name}" for name in names)


def write_final_config(plan, bundle, *names):
    option = archives_option(*names)
    write_config(plan, bundle, plan.vm_args + (option,), launcher_vm_args=(option,))


def in_bundle(bundle, name):
    """The absolute path of a file of the bundle, for the training runs' options."""
    return os.path.join(os.path.abspath(bundle), name)


def dump_vm_args(plan, bundle):
    """The application's JVM options for a dump run by java, $APPDIR put in as the
    launcher puts it."""
    return [expand_appdir(arg, os.path.abspath(bundle)) for arg in plan.vm_args]


def training_run(plan, bundle, vm_args, what):
    """Runs the bundle once with the training arguments and the given JVM options, in the
    work directory (a program run in the caller's directory writes nothing elsewhere)."""
    plan.report.step(what)
    write_config(plan, bundle, vm_args)
    result = emulation.run_on_target(plan.report, plan.host, plan.target,
                                     [os.path.join(bundle, plan.name), *plan.cds.arguments],
                                     plan.runtime.source, cwd=os.path.dirname(bundle))
    if result.returncode != 0:
        raise failure("the training run", result)
    return result


def add_dynamic_archive(plan, bundle):
    """Makes app.jsa from one training run, on top of the runtime's own archive."""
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


def add_runtime_classes_archive(plan, bundle):
    """Makes app.jsa for a bundle whose program runs in the caller's directory: a static
    archive of the runtime's classes that the application loads, made without the class
    path. The JVM takes an archive of application classes only with the class path it was
    made with, and the launcher gives the class path from the bundle's directory, which
    changes when the bundle is moved or installed; an archive made without a class path
    fits any."""
    java, class_list = list_loaded_classes(plan, bundle, "training run")
    plan.report.step(f"dumping the class-data archive {CDS_ARCHIVE} (the runtime's classes)")
    # The application's own classes are not found without the class path: the dump warns
    # of each, and leaves them out.
    result = emulation.run_on_target(
        plan.report, plan.host, plan.target,
        [java, "-Xshare:dump", "-XX:SharedClassListFile=" + class_list,
         "-XX:SharedArchiveFile=" + in_bundle(bundle, CDS_ARCHIVE), *dump_vm_args(plan, bundle)],
        plan.runtime.source, cwd=os.path.dirname(bundle))
    if result.returncode != 0 or not os.path.isfile(os.path.join(bundle, CDS_ARCHIVE)):
        raise BundleError(f"the class-data archive could not be made: {last_line(result)}",
                          output_of(result))
    write_final_config(plan, bundle, CDS_ARCHIVE)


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
