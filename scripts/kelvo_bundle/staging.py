"""The tree that the packages install, staged once for all of them: the bundle under
/opt/NAME (NAME the package's name), /usr/bin links to its launchers, the copyright file,
the desktop entry and the systemd unit, with the modes packages give their files. Each
package format then adds what is its own, and takes that away again after."""
import contextlib
import os
import stat

from . import desktop, inputs, service

# Where the staged tree lies, beside the bundle.
ROOT = "package-root"


def copyright_text(name, package):
    """The copyright file: the one given, else a note naming the maintainer and the
    runtime's legal notices (package is the Deb or Rpm part of the plan)."""
    if package.copyright is not None:
        return inputs.read_text(package.copyright)
    return (f"{name}, packaged by {package.maintainer}.\n\n"
            f"The copyright and licence of the application are those its authors give.\n"
            f"The Java runtime in /opt/{name}/jre carries its own legal notices in\n"
            f"/opt/{name}/jre/legal/ (where the runtime has them).\n")


def normalize_modes(root):
    """Gives every directory mode 0755 and every file 0755 or 0644, as packages have them."""
    for directory, dirs, names in os.walk(root):
        os.chmod(directory, 0o755)
        for name in names:
            path = os.path.join(directory, name)
            if not os.path.islink(path):
                executable = os.stat(path).st_mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
                os.chmod(path, 0o755 if executable else 0o644)


@contextlib.contextmanager
def staged_root(plan, bundle):
    """Moves the finished bundle into the tree staged beside it and gives the tree's root;
    the bundle moves back when the packages are made, or have failed."""
    name = plan.names.package  # /opt/NAME and the documentation are the package's
    root = os.path.join(os.path.dirname(bundle), ROOT)
    os.makedirs(os.path.join(root, "opt"))
    placed = os.path.join(root, "opt", name)
    os.rename(bundle, placed)
    try:
        os.makedirs(os.path.join(root, "usr", "bin"))
        for command in plan.names.commands:
            os.symlink(f"/opt/{name}/{command}", os.path.join(root, "usr", "bin", command))
        doc = os.path.join(root, "usr", "share", "doc", name)
        os.makedirs(doc)
        with open(os.path.join(doc, "copyright"), "w", encoding="utf-8") as f:
            f.write(copyright_text(name, plan.deb or plan.rpm))
        desktop.install(plan.desktop, plan.name, root)
        service.install(plan.service, name, root)
        normalize_modes(root)
        yield root
    finally:
        os.rename(placed, bundle)
