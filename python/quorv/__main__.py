"""python -m quorv: the command line quorv-pose (quorv.cli)."""

import sys

from .cli import main

sys.exit(main())
