"""python3 -m facefinder.distributed: see facefinder.distributed.command."""

import sys

from facefinder.distributed.command import main
from facefinder.distributed.report import EXIT_INTERRUPTED

try:
    sys.exit(main())
except KeyboardInterrupt:  # before the run started or while it was closing: nothing to write
    sys.exit(EXIT_INTERRUPTED)
