"""kelvo_bundle.service's pure parts: what the options make of the unit's [Unit] and
[Service] head (the end-to-end test reads the whole unit of the defaults)."""
import argparse
import unittest

from kelvo_bundle import service


def options(**given):
    values = {"service": True, "service_user": None, "service_arguments": [],
              "service_after": []}
    values.update(given)
    return argparse.Namespace(**values)


class UnitTextTest(unittest.TestCase):
    def test_user_and_order_from_the_options(self):
        cases = [
            ("defaults", {}, ["After=network.target", "User=store", "Group=store"]),
            ("user", {"service_user": "_store-1"},
             ["After=network.target", "User=_store-1", "Group=_store-1"]),
            ("after", {"service_after": ["network-online.target", "postgresql@15-main.service"]},
             ["After=network-online.target postgresql@15-main.service", "User=store",
              "Group=store"]),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                unit = service.check_service(options(**given), "store", True, "a store")
                lines = service.unit_text(unit, "store").splitlines()
                self.assertEqual([line for line in lines
                                  if line.startswith(("After=", "User=", "Group="))], expected)
                self.assertIn("StateDirectory=store", lines)


if __name__ == "__main__":
    unittest.main()
