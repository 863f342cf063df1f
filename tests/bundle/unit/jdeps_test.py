"""kelvo_bundle.jdeps: jdeps' notes, one line that sums them up or each of them."""
import contextlib
import io
import unittest

from kelvo_bundle import jdeps
from kelvo_bundle.tools import NORMAL, VERBOSE, Reporter

SPLIT_SAX = "split package: org.xml.sax jrt:/java.xml /usr/share/java/xml-apis.jar"
SPLIT_XPATH = "split package: org.w3c.dom.xpath jrt:/jdk.xml.dom /usr/share/java/xml-apis.jar"
OTHER = "unknown option"


class NotesTest(unittest.TestCase):
    def test_notes(self):
        cases = [
            ("none", NORMAL, [], []),
            ("one as it is", NORMAL, [SPLIT_SAX], [SPLIT_SAX]),
            ("split packages summed up", NORMAL, [SPLIT_SAX, SPLIT_XPATH],
             ["2 split packages (their classes come from the runtime's java.xml, jdk.xml.dom, "
              "not from xml-apis.jar); --verbose shows each"]),
            ("and the others", NORMAL, [SPLIT_SAX, OTHER, OTHER],
             ["1 split package (their classes come from the runtime's java.xml, not from "
              "xml-apis.jar) and 2 other notes; --verbose shows each"]),
            ("others alone", NORMAL, [OTHER, OTHER], ["2 other notes; --verbose shows each"]),
            ("each when verbose", VERBOSE, [SPLIT_SAX, SPLIT_XPATH, OTHER],
             [SPLIT_SAX, SPLIT_XPATH, OTHER]),
        ]
        for name, level, notes, expected in cases:
            with self.subTest(name):
                stream = io.StringIO()
                with contextlib.redirect_stderr(stream):
                    jdeps.show_notes(Reporter(level), notes)
                self.assertEqual(stream.getvalue().splitlines(),
                                 ["kelvo-bundle: warning: jdeps: " + line for line in expected])


if __name__ == "__main__":
    unittest.main()
