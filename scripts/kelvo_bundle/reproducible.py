"""Reproducible output: with SOURCE_DATE_EPOCH set, no time of the run goes into the
bundle or its packages, so the same inputs give the same bytes."""
import os
import re

from .tools import BundleError


def source_date_epoch(environ=os.environ):
    """Returns SOURCE_DATE_EPOCH as a number of seconds, or None when it is not set."""
    text = environ.get("SOURCE_DATE_EPOCH")
    if text is None:
        return None
    if not re.fullmatch(r"[0-9]{1,11}", text):
        raise BundleError(f"bad SOURCE_DATE_EPOCH '{text}': give the seconds since 1970-01-01 "
                          "00:00:00 UTC, a whole number")
    return int(text)


def clamp_times(root, epoch):
    """Sets every time below root (root too, links themselves) that is later than epoch
    to epoch; older times, such as those of a copied runtime, are kept."""
    if epoch is None:
        return
    for directory, dirs, names in os.walk(root, topdown=False):
        for name in names + dirs:
            clamp(os.path.join(directory, name), epoch)
    clamp(root, epoch)


def clamp(path, epoch):
    mtime = os.lstat(path).st_mtime
    if mtime > epoch:
        os.utime(path, (epoch, epoch), follow_symlinks=False)
