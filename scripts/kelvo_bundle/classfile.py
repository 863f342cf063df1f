"""Reading Java class files: the version a class file needs, its name, its superclass and
its methods, enough to tell whether the JVM can load it and whether it has a main."""
import dataclasses
import struct
import typing

MAGIC = 0xCAFEBABE
ACC_PUBLIC = 0x0001
ACC_STATIC = 0x0008
MAIN_DESCRIPTOR = "([Ljava/lang/String;)V"
# Class file major version of Java 1.1 (45) and the offset of later feature releases:
# Java 8 writes 52, Java 17 writes 61.
JAVA_MAJOR_OFFSET = 44
# A minor version of 0xFFFF marks a class that uses preview features of its release.
PREVIEW_MINOR = 0xFFFF

# The size of each constant pool entry after its tag (0: a length-prefixed UTF-8 string),
# and the entries that take two slots.
CONSTANT_SIZES = {1: 0, 3: 4, 4: 4, 5: 8, 6: 8, 7: 2, 8: 2, 9: 4, 10: 4, 11: 4, 12: 4,
                  15: 3, 16: 2, 17: 4, 18: 4, 19: 2, 20: 2}
CONSTANT_UTF8, CONSTANT_CLASS, CONSTANT_LONG, CONSTANT_DOUBLE = 1, 7, 5, 6


class ClassFormatError(ValueError):
    """Bytes that are no class file, or one cut short."""


@dataclasses.dataclass(frozen=True)
class Method:
    access: int
    name: str
    descriptor: str


@dataclasses.dataclass(frozen=True)
class ClassFile:
    minor: int
    major: int
    access: int
    name: str                        # with '/', as in the file: demo/greet/Greeter
    super_name: typing.Optional[str]  # None for java/lang/Object
    methods: typing.Tuple[Method, ...]


def version(data):
    """Returns (major, minor) of a class file's first 8 bytes; raises ClassFormatError
    when they are no class file header."""
    if len(data) < 8:
        raise ClassFormatError("shorter than a class file header")
    magic, minor, major = struct.unpack_from(">IHH", data)
    if magic != MAGIC:
        raise ClassFormatError("no class file magic number")
    return major, minor


def java_release(major):
    """The Java release that first reads a class file major version: 52 is 8, 61 is 17."""
    return major - JAVA_MAJOR_OFFSET if major >= 49 else 1


def highest_major(feature):
    """The newest class file major version a runtime of a Java feature release loads."""
    return feature + JAVA_MAJOR_OFFSET


def read_class(data):
    """Parses a class file as far as its method table; raises ClassFormatError."""
    major, minor = version(data)
    try:
        count, = struct.unpack_from(">H", data, 8)
        position = 10
        utf8, classes = {}, {}
        index = 1
        while index < count:
            tag = data[position]
            if tag not in CONSTANT_SIZES:
                raise ClassFormatError(f"unknown constant pool tag {tag}")
            if tag == CONSTANT_UTF8:
                length, = struct.unpack_from(">H", data, position + 1)
                raw = data[position + 3:position + 3 + length]
                if len(raw) != length:
                    raise ClassFormatError("constant pool cut short")
                # Modified UTF-8 differs from UTF-8 only in NUL and supplementary
                # characters, which the names compared here never hold.
                utf8[index] = raw.decode("utf-8", "replace")
                position += 3 + length
            else:
                if tag == CONSTANT_CLASS:
                    classes[index], = struct.unpack_from(">H", data, position + 1)
                position += 1 + CONSTANT_SIZES[tag]
            index += 2 if tag in (CONSTANT_LONG, CONSTANT_DOUBLE) else 1

        def class_name(i):
            if i == 0:
                return None
            if i not in classes or classes[i] not in utf8:
                raise ClassFormatError(f"constant {i} is no class name")
            return utf8[classes[i]]

        def text(i):
            if i not in utf8:
                raise ClassFormatError(f"constant {i} is no UTF-8 string")
            return utf8[i]

        access, this_class, super_class, interfaces = struct.unpack_from(">HHHH", data, position)
        position += 8 + 2 * interfaces

        def members(position):
            """Reads a field or method table; returns its entries and the position after it."""
            found = []
            number, = struct.unpack_from(">H", data, position)
            position += 2
            for _ in range(number):
                flags, name, descriptor, attributes = struct.unpack_from(">HHHH", data, position)
                position += 8
                for _ in range(attributes):
                    length, = struct.unpack_from(">I", data, position + 2)
                    position += 6 + length
                found.append(Method(flags, text(name), text(descriptor)))
            return found, position

        _, position = members(position)
        methods, position = members(position)
        if position > len(data):
            raise ClassFormatError("method table cut short")
        return ClassFile(minor=minor, major=major, access=access, name=class_name(this_class),
                         super_name=class_name(super_class), methods=tuple(methods))
    except (struct.error, IndexError):
        raise ClassFormatError("cut short")


def has_static_main(cls):
    """Whether a class declares static void main(String[]), the method the launcher calls
    (it looks the method up without checking access, so main need not be public)."""
    return any(m.name == "main" and m.descriptor == MAIN_DESCRIPTOR and m.access & ACC_STATIC
               for m in cls.methods)
