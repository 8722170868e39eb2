#!/usr/bin/env python3
"""The C++ files laid out as the repository's .clang-format says: clang-format --dry-run -Werror
over every C++ file git does not ignore. Prints the files it would change and exits 1 when there
are any; exits 77 (skipped) without clang-format or outside a git checkout.

    format_test.py SOURCE_ROOT"""

import shutil
import subprocess
import sys

CPP = (".h", ".hpp", ".cpp", ".cc")
SKIPPED = 77


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    clang_format = shutil.which("clang-format")
    listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, text=True)
    if not clang_format or listed.returncode != 0:
        print("skipped: needs clang-format and a git checkout")
        return SKIPPED
    files = sorted(path for path in listed.stdout.splitlines() if path.endswith(CPP))
    unformatted = []
    for path in files:
        checked = subprocess.run([clang_format, "--dry-run", "-Werror", "--style=file", path], cwd=root,
                                 capture_output=True, text=True)
        if checked.returncode != 0:
            unformatted.append(path)
    for path in unformatted:
        print("not formatted: %s (clang-format -i %s)" % (path, path))
    print("%d of %d C++ files not formatted" % (len(unformatted), len(files)))
    return 1 if unformatted else 0


if __name__ == "__main__":
    sys.exit(main())
