"""The build steps: each reads the plan and adds one part to the bundle being made in a
directory beside the output, which is moved into place with one rename at the end."""
import os
import shutil
import tempfile

from . import (cds, check, classpath, content, deb, launchers, repository, reproducible, rpm,
               runtime, service, staging)
from .config import expand_appdir, write_config
from .tools import BundleError, failure, run


def add_launcher(plan, bundle):
    target = os.path.join(bundle, plan.name)
    if plan.launcher_strip is None:
        shutil.copyfile(plan.launcher, target)
    else:
        result = run(plan.report, [plan.launcher_strip, "-o", target, plan.launcher])
        if result.returncode != 0:
            raise failure(os.path.basename(plan.launcher_strip), result)
    os.chmod(target, 0o755)


def add_jars(plan, bundle):
    if not plan.jars:
        return  # a modular application linked into the runtime
    plan.report.step(f"copying {len(plan.jars)} jar{'s' if len(plan.jars) != 1 else ''} into lib/")
    os.mkdir(os.path.join(bundle, "lib"))
    class_paths = dict(plan.class_paths)
    for jar in plan.jars:
        target = os.path.join(bundle, "lib", os.path.basename(jar))
        if jar in class_paths:
            classpath.copy_with_class_path(jar, target, class_paths[jar])
        else:
            shutil.copyfile(jar, target)


def add_contents(plan, bundle):
    content.add_contents(plan.contents, bundle)


def add_runtime(plan, bundle):
    runtime.make_runtime(plan.report, plan.host, plan.runtime, plan.target,
                         os.path.join(bundle, "jre"))


def try_all_vm_args(plan, bundle):
    runtime.try_vm_args(plan.report, plan.host, plan.target,
                        [expand_appdir(arg, os.path.abspath(bundle)) for arg in plan.vm_args],
                        bundle, plan.runtime.source)
    launchers.try_launcher_vm_args(plan, bundle)


def add_config(plan, bundle):
    write_config(plan, bundle)


def add_cds_archives(plan, bundle):
    if plan.cds is not None:
        cds.add_cds_archives(plan, bundle)


def clamp_bundle_times(plan, bundle):
    reproducible.clamp_times(bundle, plan.epoch)


def write_signed_rpm(plan, root):
    if plan.rpm is None:
        return None
    built = rpm.write_rpm(plan, root)
    repository.sign_rpm(plan, built)
    return built, plan.rpm.file


def check_bundle(plan, bundle):
    """Reads the finished bundle as kelvo-bundle --check does; refuses it with every problem."""
    plan.report.step("checking the bundle")
    # The plan has found the modules the jars need, and the runtime was made to hold them.
    problems = check.bundle_problems(bundle, plan.report, plan.host, plan.runtime.jlink_jdk,
                                  modules=plan.runtime.modules)
    if len(problems) == 1:
        raise BundleError(f"the bundle made fails its check: {problems[0]}")
    if problems:
        raise BundleError(f"the bundle made fails its check: the {len(problems)} problems above",
                          "".join(line + "\n" for line in problems))


# In this order: a step after add_config can run the finished bundle in place; the check
# only reads the bundle, and clamp_bundle_times comes last, after every write.
BUILD_STEPS = [add_launcher, launchers.add_launchers, add_runtime, add_jars, add_contents,
               try_all_vm_args, add_config, add_cds_archives, check_bundle, service.check_unit,
               clamp_bundle_times]
# Each writes a package of the staged tree (staging.staged_root) beside it and returns the
# file made and the place it goes to, or None when the plan asks for no such package.
PACKAGE_STEPS = [deb.write_deb, write_signed_rpm]


def write_packages(plan, bundle):
    """Stages the tree that the packages install once, for every package step; returns
    each package made with the place it goes to."""
    if plan.deb is None and plan.rpm is None:
        return []
    with staging.staged_root(plan, bundle) as root:
        return [package for package in (step(plan, root) for step in PACKAGE_STEPS)
                if package is not None]


def make_directories(path):
    """Makes path and its missing parents; returns those made, the deepest first."""
    made = []
    path = os.path.abspath(path)
    while not os.path.isdir(path):
        made.append(path)
        path = os.path.dirname(path)
    for directory in reversed(made):
        os.mkdir(directory)
    return made


def make_bundle(plan):
    """Builds the bundle beside the output and moves it (and its packages) in place; on
    failure nothing is left behind, not even the parents it made."""
    parent = os.path.dirname(os.path.abspath(plan.output))
    made = make_directories(parent)
    done = False
    work = tempfile.mkdtemp(prefix=".kelvo-bundle-", dir=parent)
    try:
        bundle = os.path.join(work, "bundle")
        os.mkdir(bundle)
        for step in BUILD_STEPS:
            step(plan, bundle)
        packages = write_packages(plan, bundle)
        repository.publish(plan, [built for built, _ in packages])
        for _, destination in packages:
            made = make_directories(os.path.dirname(destination)) + made
        os.rename(bundle, plan.output)
        for built, destination in packages:
            shutil.move(built, destination)
        done = True
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if not done:
            for directory in made:
                try:
                    os.rmdir(directory)
                except OSError:
                    pass
