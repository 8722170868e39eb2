#!/usr/bin/env python3
"""A search too large for the memory limit of its control group (as a container or a pod sets it)
is refused with the reason, not killed by the kernel. The test makes a group of its own under this
process's (cgroup v1's memory controller, or v2), limits it, and runs facefind detect in it;
skipped (77) where the machine does not let it make one.

    cgroup_refusal_test.py FACEFIND PHOTO
"""

import os
import subprocess
import sys
import tempfile

LIMIT = 400 << 20
SKIP = 77


def own_group():
    """(folder of this process's memory group, file its limit goes in) for v1 or v2; None if neither."""
    with open("/proc/self/cgroup") as f:
        lines = [line.rstrip("\n").split(":", 2) for line in f]
    for hierarchy, controllers, path in lines:
        if "memory" in controllers.split(",") and os.path.isdir("/sys/fs/cgroup/memory"):
            return "/sys/fs/cgroup/memory" + path.rstrip("/"), "memory.limit_in_bytes"
    for hierarchy, controllers, path in lines:
        if hierarchy == "0" and controllers == "" and os.path.exists("/sys/fs/cgroup/cgroup.controllers"):
            return "/sys/fs/cgroup" + path.rstrip("/"), "memory.max"
    return None


def main():
    facefind, photo = sys.argv[1:3]
    found = own_group()
    if not found:
        print("skipped: no memory control group to make one under")
        return SKIP
    parent, limit_file = found
    group = os.path.join(parent, "facefinder-test-%d" % os.getpid())
    try:
        os.mkdir(group)
        with open(os.path.join(group, limit_file), "w") as f:
            f.write(str(LIMIT))
    except OSError as error:
        print("skipped: cannot make a limited control group here (%s)" % error)
        if os.path.isdir(group):
            os.rmdir(group)
        return SKIP
    try:
        with tempfile.TemporaryDirectory() as scratch:
            large = os.path.join(scratch, "large.jpg")
            subprocess.run(["convert", photo, "-resize", "4000x2656!", large], check=True)
            # The program joins the group before it starts: sh writes its own pid, then execs it.
            run = subprocess.run(["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group, facefind, "detect",
                                  "--very-small", large], capture_output=True, text=True, timeout=600)
    finally:
        os.rmdir(group)
    print("status %d, stderr: %s" % (run.returncode, run.stderr.strip()))
    if run.returncode != 1 or "too large to search" not in run.stderr or large + ": " not in run.stderr:
        print("FAILED: a search too large for a %d MB control group was not refused with the reason "
              "(status %d: killed is -9 or 137)" % (LIMIT >> 20, run.returncode))
        return 1
    print("refused under a %d MB limit, as it must be" % (LIMIT >> 20))
    return 0


if __name__ == "__main__":
    sys.exit(main())
