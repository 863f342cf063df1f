"""The bundle's config.json and class-path argument file."""
import json
import os

# A class path of more jars than this goes into a class-path argument file, named in
# config.json, so that the configuration stays short to read and to parse.
CLASS_PATH_FILE_ENTRIES = 64
CLASS_PATH_FILE = "lib/classpath.txt"
# The member of config.json that lists the jars the class-data archives were made with.
ARCHIVED_CLASS_PATH = "archivedClassPath"


def class_path(plan):
    """The class path entries of the bundle, relative to it."""
    if plan.module is not None:
        return []  # a modular application's jars are on its module path
    return ["lib/" + os.path.basename(jar) for jar in plan.jars]


def config_class_path(plan, bundle):
    """The classPath of config.json: the entries, or an argument file that lists them."""
    entries = class_path(plan)
    # An argument file separates its tokens by blanks, so it cannot hold such a name.
    if len(entries) <= CLASS_PATH_FILE_ENTRIES or any(
            any(c in entry for c in " \t\n\r\f\v") for entry in entries):
        return entries
    with open(os.path.join(bundle, CLASS_PATH_FILE), "w", encoding="utf-8") as f:
        f.write("-classpath " + ":".join(entries) + "\n")
    return [CLASS_PATH_FILE]


def class_path_descriptor(plan):
    """Whether the launcher gives the class path through the bundle's directory opened at
    a descriptor, /proc/self/fd/1000/lib/x.jar, which reads the same wherever the bundle
    lies: for the class-data archive of a bundle run in the caller's directory, which the
    JVM takes only with the class path it was made with."""
    return plan.cds is not None and plan.working_directory == "caller" and bool(class_path(plan))


def write_config(plan, bundle, vm_args=None, launcher_vm_args=(), archived_class_path=None):
    """Writes config.json with the plan's JVM options, or with vm_args in their place;
    launcher_vm_args go after the options of each further launcher that has its own;
    archived_class_path, the jars the class-data archives were made with."""
    config = {
        "classPath": config_class_path(plan, bundle),
        "mainClass": plan.main_class,
        "vmArgs": list(plan.vm_args if vm_args is None else vm_args),
        "workingDirectory": plan.working_directory,
    }
    if class_path_descriptor(plan):
        config["classPathDescriptor"] = True
    if plan.arguments:
        config["arguments"] = list(plan.arguments)
    if plan.launchers:
        config["launchers"] = {launcher.name: launcher.entry(launcher_vm_args)
                               for launcher in plan.launchers}
    # The launcher reads none but the members above; this one is for the people and the
    # tools that look at the bundle.
    if plan.app_version is not None:
        config["appVersion"] = plan.app_version
    if archived_class_path is not None:
        config[ARCHIVED_CLASS_PATH] = archived_class_path
    with open(os.path.join(bundle, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2)
        f.write("\n")


# In a vmArgs element the launcher puts the bundle's directory, as an absolute path, in
# place of this word, so that an option can name a file of the bundle from any directory.
APPDIR = "$APPDIR"


def expand_appdir(text, bundle):
    """A vmArgs element as the launcher passes it for a bundle in the directory bundle."""
    return text.replace(APPDIR, bundle)
