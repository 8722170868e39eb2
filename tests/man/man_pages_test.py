#!/usr/bin/env python3
"""Every option a program's --help names is in its manual page, so the two cannot drift.

    man_pages_test.py --facefind PATH --facefinder PATH --man DIR

An option is any word of the help that starts with '-' or '--' and a letter (--jobs, -r, --c,
also the abbreviations and groupings the help shows as examples, such as --rec and -rj4). It must
appear in the page's source (groff's \\- read as -) as a whole word: a subcommand's options in the
sections named after it (DETECT OPTIONS, DETECT: OUTPUT, ...), the synopsis or the description
(where the conventions every subcommand shares are), a program's own options anywhere in its page. Each option missing is named with its help and page.
"""

import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w/.-])(--?[A-Za-z][A-Za-z0-9-]*)")
SECTION = re.compile(r"^\.SH\s+\"?([^\"\n]*)\"?\s*$", re.M)


def help_options(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit("%s exited with %d:\n%s" % (" ".join(argv), done.returncode, done.stdout))
    return sorted(set(OPTION.findall(done.stdout)))


def page_text(page):
    with open(page, encoding="utf-8") as f:
        source = f.read()
    return re.sub(r"\\f[BIRP]", "", source.replace("\\-", "-").replace("\\e", "\\"))


def sections(text):
    """{title: text} of every .SH section of a page."""
    found = list(SECTION.finditer(text))
    return {m.group(1).strip(): text[m.end():(found[i + 1].start() if i + 1 < len(found) else len(text))]
            for i, m in enumerate(found)}


def where(text, subcommand):
    """The part of a page that must name a subcommand's options: its own sections, the synopsis and
    the description."""
    if subcommand is None:
        return text
    parts = sections(text)
    own = [body for title, body in parts.items() if title.split()[0].rstrip(":") == subcommand.upper()]
    if not own:
        raise SystemExit("no section of the page is named after %r: %s" % (subcommand, sorted(parts)))
    return parts.get("SYNOPSIS", "") + parts.get("DESCRIPTION", "") + "".join(own)


def missing(options, text):
    return [o for o in options if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(o), text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facefind", required=True)
    parser.add_argument("--facefinder", required=True)
    parser.add_argument("--man", required=True, help="the folder of facefind.1 and facefinder.1")
    args = parser.parse_args()
    cases = [  # (help command, page, subcommand whose sections hold its options)
        ([args.facefind, "--help"], "facefind.1", None),
        ([args.facefind, "detect", "--help"], "facefind.1", "detect"),
        ([args.facefind, "train", "--help"], "facefind.1", "train"),
        ([args.facefind, "eval", "--help"], "facefind.1", "eval"),
        ([args.facefinder, "--help"], "facefinder.1", None),
    ]
    failures = []
    for argv, page, subcommand in cases:
        options = help_options(argv)
        shown = " ".join([os.path.basename(argv[0])] + argv[1:])
        if not options:
            failures.append("%s names no option: the test would prove nothing" % shown)
        absent = missing(options, where(page_text(os.path.join(args.man, page)), subcommand))
        if absent:
            failures.append("%s names %s, missing from man/%s%s" % (
                shown, ", ".join(absent), page, " (its %s sections)" % subcommand.upper() if subcommand else ""))
        else:
            print("%s: %d options, all in man/%s" % (shown, len(options), page), flush=True)
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
