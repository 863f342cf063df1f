"""Reading ELF files: the processor a file is for, the libraries and glibc versions it
needs at load time, and whether it still has a symbol table."""
import os
import struct

from . import inputs
from .targets import TARGETS, machine_name
from .tools import BundleError

SHT_SYMTAB = 2
SHT_DYNAMIC = 6
SHT_GNU_VERNEED = 0x6ffffffe
DT_NEEDED = 1
VER_FLG_WEAK = 2


class DamagedElf(ValueError):
    """An ELF file whose tables point outside it."""


def machine(header):
    """Returns the e_machine of the first bytes of a file, or None when they are no ELF
    header."""
    if len(header) < 20 or header[:4] != b"\x7fELF":
        return None
    order = "little" if header[5] == 1 else "big"
    return int.from_bytes(header[18:20], order)


def file_machine(path):
    """The e_machine of a file, or None when it is no ELF file (or no regular file)."""
    try:
        with inputs.open_input(path) as f:
            return machine(f.read(20))
    except inputs.InputError as error:
        if error.kind is not None:
            return None
        raise
    except OSError as error:
        raise BundleError(f"cannot read {path}: {error.strerror}")


def check_machine(path, what, target):
    """Refuses a file that is no ELF file or is for another processor than the target's."""
    found = file_machine(path)
    if found is None:
        raise BundleError(f"{what} {path} is not an ELF file")
    if found != TARGETS[target]["machine"]:
        raise BundleError(f"{what} {path} is for {machine_name(found)}, not for {target}")


def _sections(data):
    """The section headers of an ELF64 little-endian file, or None for any other file."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    try:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
        return [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    except struct.error:
        raise DamagedElf("section headers outside the file")


def _string(data, sections, section, offset):
    """The NUL-terminated string at offset in the string table that is section number section."""
    start = sections[section][4] + offset
    end = data.find(b"\0", start)
    if start >= len(data) or end < 0:
        raise DamagedElf("string outside the file")
    return data[start:end].decode("ascii", "replace")


def tree_files(root):
    """Yields the path relative to root, the name and the bytes of each regular file below
    root; symbolic links are left out."""
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                yield os.path.relpath(path, root), name, f.read()


def load_needs(data):
    """Returns the libraries an ELF64 little-endian file needs (DT_NEEDED) and the glibc
    versions it asks for (GLIBC_2.x), as two sets, or None when it is no such file.
    Raises DamagedElf when its tables point outside it."""
    sections = _sections(data)
    if sections is None:
        return None

    def string(section, offset):
        return _string(data, sections, section, offset)

    needed, versions = set(), set()
    try:
        for _, kind, _, _, offset, size, link, info, _, _ in sections:
            if kind == SHT_DYNAMIC:
                for position in range(offset, offset + size, 16):
                    tag, value = struct.unpack_from("<qQ", data, position)
                    if tag == DT_NEEDED:
                        needed.add(string(link, value))
            elif kind == SHT_GNU_VERNEED:
                position = offset
                for _ in range(info):
                    _, count, _, aux, following = struct.unpack_from("<HHIII", data, position)
                    entry = position + aux
                    for _ in range(count):
                        _, _, _, name, next_aux = struct.unpack_from("<IHHII", data, entry)
                        version = string(link, name)
                        if version.startswith("GLIBC_2."):
                            versions.add(version)
                        entry += next_aux
                    position += following
    except (struct.error, IndexError) as error:
        raise DamagedElf(str(error))
    return needed, versions


def has_symbol_table(data):
    """Whether an ELF64 little-endian file has a symbol table that strip would remove."""
    try:
        sections = _sections(data)
    except DamagedElf:
        return False
    return bool(sections) and any(section[1] == SHT_SYMTAB for section in sections)


def version_needs(data):
    """Returns the versions an ELF64 little-endian file asks of each library it needs
    (its SHT_GNU_VERNEED entries) as a dict of sets, or None when it is no such file.
    Raises DamagedElf when its tables point outside it."""
    sections = _sections(data)
    if sections is None:
        return None

    def string(section, offset):
        return _string(data, sections, section, offset)

    needs = {}
    try:
        for _, kind, _, _, offset, _, link, info, _, _ in sections:
            if kind != SHT_GNU_VERNEED:
                continue
            position = offset
            for _ in range(info):
                _, count, file, aux, following = struct.unpack_from("<HHIII", data, position)
                versions = needs.setdefault(string(link, file), set())
                entry = position + aux
                for _ in range(count):
                    _, flags, _, name, next_aux = struct.unpack_from("<IHHII", data, entry)
                    if not flags & VER_FLG_WEAK:
                        versions.add(string(link, name))
                    entry += next_aux
                position += following
    except (struct.error, IndexError) as error:
        raise DamagedElf(str(error))
    return needs
