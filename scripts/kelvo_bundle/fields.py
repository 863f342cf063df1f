"""The text that options give to package metadata (the .deb's control file, the RPM
spec, the desktop entry): what each field may hold, checked before anything is written,
and the one form in which a refused value is shown, so that its error stays one line."""
import unicodedata

# Besides the control characters, the characters that Python's splitlines (and so some
# readers of these formats) takes for line ends.
LINE_SEPARATORS = "\u2028\u2029"


def bad_character(text, allowed=""):
    """Returns the first character of text that no metadata field may hold (a control
    character or line separator not in allowed, or a byte that is not UTF-8, which
    Python gives as a lone surrogate), or None."""
    for c in text:
        category = unicodedata.category(c)
        if (category in ("Cc", "Cs") or c in LINE_SEPARATORS) and c not in allowed:
            return c
    return None


def shown(text):
    """A value as an error line shows it: control characters, line separators and bytes
    that are not UTF-8 written as escapes, so that the line stays one line."""
    out = []
    for c in text:
        if unicodedata.category(c) == "Cs" and 0xDC80 <= ord(c) <= 0xDCFF:
            out.append(f"\\x{ord(c) - 0xDC00:02x}")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c == "\\":
            out.append("\\\\")
        elif bad_character(c) is not None:
            out.append(f"\\u{ord(c):04x}" if ord(c) > 0xFF else f"\\x{ord(c):02x}")
        else:
            out.append(c)
    return "".join(out)


def character_name(c):
    """Names a refused character in an error line."""
    if unicodedata.category(c) == "Cs":
        return "a byte that is not UTF-8"
    return f"the control character U+{ord(c):04X}"


def line_problem(what, text):
    """Says why text cannot be a one-line field (it holds a line end or another control
    character), or returns None."""
    c = bad_character(text)
    if c is None:
        return None
    return f"bad {what} '{shown(text)}': it holds {character_name(c)}; the {what} is one line"


def text_problem(what, text):
    """Says why text cannot be a field of several lines (it holds a control character other
    than line feeds and tabs), or returns None."""
    c = bad_character(text, "\n\t")
    if c is None:
        return None
    return (f"bad {what} '{shown(text)}': it holds {character_name(c)}; lines are separated by "
            "line feeds alone")
