#!/usr/bin/env python3
"""The layers, checked from the #include lines: each folder includes only itself and the folders
below it (photo_io, engine and retouch at the bottom, then platform, batch and dataset, gui, the front ends
app, tools and library, python on top), and a folder's detail/ only from inside that folder. The
tests, benchmarks and examples stand above every layer and may include anything.

    layers_test.py SOURCE_ROOT     the files under the root that git does not ignore (all of them
                                   outside a checkout)

Prints every include that breaks the order and exits 1 when there is one."""

import os
import re
import subprocess
import sys

# Each folder's height: a folder includes only folders lower than itself (and itself). Folders at
# the same height are kept apart. "facefinder/" is the library's public header and the generated
# version.h, which any layer may include.
LAYERS = {
    "photo_io": 0, "engine": 0, "retouch": 0,
    "platform": 1,
    "batch": 2, "dataset": 2,
    "gui": 3,
    "app": 4, "tools": 4, "library": 4,
    "python": 5,
}
ABOVE_ALL = {"tests", "bench", "examples"}
ANY_LAYER = {"facefinder"}
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def broken_includes(files):
    """`files` as (path relative to the root, text): the includes that break the order, as
    "path: includes header (why)"."""
    broken = []
    for path, text in files:
        folder = path.split("/")[0]
        if folder in ABOVE_ALL or folder not in LAYERS:
            continue
        for header in INCLUDE.findall(text):
            parts = header.split("/")
            target = parts[0]
            if target in ANY_LAYER or target not in LAYERS or len(parts) < 2:
                continue
            if len(parts) > 2 and parts[1] == "detail" and target != folder:
                broken.append("%s: includes %s (the inside of %s)" % (path, header, target))
            elif target != folder and LAYERS[target] >= LAYERS[folder]:
                broken.append("%s: includes %s (%s is not below %s)" % (path, header, target, folder))
    return broken


def tree_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"], capture_output=True, text=True, check=True)
        paths = listed.stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        paths = [os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names]
    for path in sorted(p for p in paths if SOURCE.search(p) and p.split("/")[0] in LAYERS):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            yield path, f.read()


def check_the_rule():
    """The rule on a table of includes, so that a test that finds nothing in the tree is known to
    be able to find something."""
    cases = [
        ("engine/a.cpp", '#include "engine/detail/b.h"', True),
        ("batch/a.cpp", '#include "engine/face_search.h"\n#include "platform/terminal.h"', True),
        ("gui/a.cpp", '#include "facefinder/version.h"\n#include <batch/x.h>', True),
        ("tests/engine/a.cpp", '#include "engine/detail/b.h"\n#include "python/x.h"', True),
        ("engine/a.cpp", '#include "batch/photo_names.h"', False),       # upward
        ("engine/a.cpp", '#  include "platform/terminal.h"', False),    # upward, spaced
        ("batch/a.h", '#include "dataset/dataset_xml.h"', False),       # beside it
        ("photo_io/a.cpp", '#include "engine/face_search.h"', False),  # beside it, at the bottom
        ("retouch/a.cpp", '#include "photo_io/photograph.h"', False),  # beside it, at the bottom
        ("batch/a.cpp", '#include "retouch/face_hiding.h"', True),
        ("tools/a.cpp", '#include "engine/detail/fhog_filtering.h"', False),  # the engine's inside
        ("gui/a.cpp", '#include "app/command_line.h"', False),
    ]
    wrong = [(path, text) for path, text, allowed in cases if (not broken_includes([(path, text)])) != allowed]
    for path, text in wrong:
        print("the rule misjudges %s with %r" % (path, text))
    return not wrong


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not check_the_rule():
        return 1
    broken = broken_includes(tree_files(sys.argv[1]))
    for line in broken:
        print(line)
    print("%d includes against the layers" % len(broken))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
