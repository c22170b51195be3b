#!/usr/bin/env python3
"""Reads ctest's JUnit results of a run that failed and prints a ctest -R
pattern naming exactly the failed tests that never started (no output at
all). Exits 1, naming them, when any failed test did start: its failure is
the test's own and is not to be retried."""
import re
import sys
import xml.etree.ElementTree as ElementTree


def main():
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    unstarted, started = [], []
    for case in cases:
        if case.get("status") != "fail":
            continue  # passed, skipped or disabled
        output = "".join(part.text or "" for part in case.iter("system-out"))
        (started if output.strip() else unstarted).append(case.get("name"))
    if started:
        print("failed after they started (not retried): " + " ".join(started), file=sys.stderr)
        return 1
    if not unstarted:
        print("ctest failed with no failed test in its results", file=sys.stderr)
        return 1
    print("^(" + "|".join(re.escape(name) for name in unstarted) + ")$")
    return 0


if __name__ == "__main__":
    sys.exit(main())
