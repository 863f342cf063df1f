"""python3 -m kelvo_bundle: the same as the kelvo-bundle command."""
import sys

from .cli import main

sys.exit(main(sys.argv[1:]))
