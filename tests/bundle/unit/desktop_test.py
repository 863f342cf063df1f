"""kelvo_bundle.desktop's pure parts: PNG sizes, the icon check, categories and the
desktop entry's text."""
import os
import shutil
import tempfile
import unittest

from images import png
from kelvo_bundle import desktop
from kelvo_bundle.tools import BundleError


class PngTest(unittest.TestCase):
    def test_sizes_from_the_header(self):
        cases = [
            ("square", png(48, 48), (48, 48)),
            ("wide", png(64, 32), (64, 32)),
            ("header only", png(16, 16)[:24], (16, 16)),
            ("cut in the header", png(16, 16)[:23], None),
            ("no signature", b"GIF89a" + bytes(30), None),
            ("first chunk not IHDR", png(16, 16).replace(b"IHDR", b"IDAT", 1), None),
            ("empty", b"", None),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(desktop.png_size(data), expected)

    def test_icon_check(self):
        top = tempfile.mkdtemp(prefix="kelvo-desktop-test-")
        self.addCleanup(shutil.rmtree, top)
        sizes = ", ".join(map(str, desktop.HICOLOR_SIZES))
        cases = [
            ("48 pixels", png(48, 48), 48),
            ("512 pixels", png(512, 512)[:33], 512),
            ("not square", png(64, 32), f"is 64x32 pixels: an icon is square, of {sizes} pixels"),
            ("no hicolor size", png(50, 50), f"is 50x50 pixels: an icon is square, of {sizes} pixels"),
            ("no PNG", b"<svg/>", "is not a PNG image"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                path = os.path.join(top, name + ".png")
                with open(path, "wb") as f:
                    f.write(data)
                if isinstance(expected, int):
                    self.assertEqual(desktop.icon_size(path), expected)
                else:
                    with self.assertRaises(BundleError) as caught:
                        desktop.icon_size(path)
                    self.assertEqual(str(caught.exception), f"icon {path} {expected}")


class DesktopEntryTest(unittest.TestCase):
    def test_categories(self):
        self.assertEqual(desktop.category_list("Development;Java;"), ("Development", "Java"))
        self.assertEqual(desktop.category_list("Office, X-Ledger"), ("Office", "X-Ledger"))
        cases = [
            ("blank", " ; ", "--categories names no category"),
            ("space inside", "Office;Word Processing",
             "bad category 'Word Processing': a category is letters, digits and '-'"),
            ("equals sign", "Office=1", "bad category 'Office=1': a category is letters, digits and '-'"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(BundleError) as caught:
                    desktop.category_list(text)
                self.assertEqual(str(caught.exception), message)

    def test_entry_text(self):
        self.assertEqual(desktop.entry_text("ledger", "keeps \\ accounts", ("Office", "Finance"), True),
                         "[Desktop Entry]\nType=Application\nName=ledger\n"
                         "Comment=keeps \\\\ accounts\nExec=/usr/bin/ledger\nIcon=ledger\n"
                         "Terminal=false\nCategories=Office;Finance;\n")
        self.assertEqual(desktop.entry_text("ledger", "", ("Utility",), False),
                         "[Desktop Entry]\nType=Application\nName=ledger\nExec=/usr/bin/ledger\n"
                         "Terminal=false\nCategories=Utility;\n")
        # A further launcher's entry: its own name and command, the application's icon.
        self.assertEqual(desktop.entry_text("ledger", "", ("Office",), True, "ledger-report"),
                         "[Desktop Entry]\nType=Application\nName=ledger-report\n"
                         "Exec=/usr/bin/ledger-report\nIcon=ledger\nTerminal=false\n"
                         "Categories=Office;\n")

    def test_exec_argument(self):
        cases = [
            # name, argument, as Exec takes it
            ("plain", "/usr/bin/ledger", "/usr/bin/ledger"),
            ("field code", "/usr/bin/a%F", "/usr/bin/a%%F"),
            ("blank", "/opt/my app", '"/opt/my app"'),
            ("list separator", "a;b", '"a;b"'),
            ("escaped in quotes", 'a"b`c$d\\e', '"a\\"b\\`c\\$d\\\\e"'),
            ("quote", "it's", '"it\'s"'),
        ]
        for name, argument, expected in cases:
            with self.subTest(name):
                self.assertEqual(desktop.exec_argument(argument), expected)

    def test_package_paths(self):
        entry = desktop.Desktop(entry="", icon="ledger.png", icon_size=256,
                                launchers=(("ledger-report", ""),))
        self.assertEqual(desktop.package_paths(entry, "ledger"),
                         ["/usr/share/applications/ledger.desktop",
                          "/usr/share/applications/ledger-report.desktop",
                          "/usr/share/icons/hicolor/256x256/apps/ledger.png"])
        self.assertEqual(desktop.package_paths(None, "ledger"), [])


if __name__ == "__main__":
    unittest.main()
