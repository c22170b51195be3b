#!/usr/bin/env python3
"""The docs' paths are the package's: every path under /usr that README.md
or the manual page names must be in the unpacked package ROOT, so no
instruction points where nothing is installed. A command (a fenced block of
the README, an .nf block of the page) is copied as it stands, so it must
name the package's paths exactly; /usr/local, where `cmake --install` puts
the same files, may appear only in prose and beside that command."""

import pathlib
import re
import sys

PATH = re.compile(r"/usr/[A-Za-z0-9_.*/-]+")


def lines_with_blocks(text):
    """Each line, and whether it is inside a command block."""
    in_block = False
    for line in text.replace("\\-", "-").splitlines():  # groff writes a minus as \-
        if line.startswith("```") or line in (".nf", ".fi"):
            in_block = line.startswith("```") and not in_block or line == ".nf"
            continue
        yield line, in_block


def problems(document, root):
    for number, (line, in_block) in enumerate(lines_with_blocks(document.read_text()), 1):
        for match in PATH.finditer(line):
            path = match.group(0).rstrip(".,/")
            if "*" in path:
                continue  # a pattern, not a path
            where = f"{document}:{number}: {path}"
            if path.startswith("/usr/local/"):
                if in_block and "cmake --install" not in line:
                    yield where + " in a command: the package installs under /usr"
                    continue
                path = "/usr/" + path[len("/usr/local/"):]
            if not (root / path.lstrip("/")).exists():
                yield where + ": not in the package"


def main():
    root = pathlib.Path(sys.argv[1])
    found = [p for document in sys.argv[2:] for p in problems(pathlib.Path(document), root)]
    if found:
        print("paths of the docs that are not the package's:")
        print("\n".join("  " + p for p in found))
        return 1
    print("every /usr path of the docs is the package's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
