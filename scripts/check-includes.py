#!/usr/bin/env python3
"""The folders' arrows as a rule: every `#include "folder/..."` in src/<folder>
must name the folder itself or one its library links, directly or through
another folder's library, as CMakeLists.txt's kwz_layer lines give them.
A header can be included without linking anything, so the link libraries
alone would let an arrow pointing upwards compile."""

import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
cmake = (root / "CMakeLists.txt").read_text()

links = {}
for name, deps in re.findall(r"^kwz_layer\((\w+)([^)]*)\)", cmake, re.M):
    links[name] = [d[len("kwz_"):] for d in deps.split() if d.startswith("kwz_")]


def reachable(folder, seen=None):
    seen = set() if seen is None else seen
    for dep in links.get(folder, []):
        if dep not in seen:
            seen.add(dep)
            reachable(dep, seen)
    return seen


include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
wrong = []
for folder in sorted(links):
    allowed = reachable(folder) | {folder}
    for source in sorted((root / "src" / folder).glob("*.[hc]*")):
        for target in include.findall(source.read_text(errors="replace")):
            if target in links and target not in allowed:
                wrong.append(f"{source.relative_to(root)}: includes {target}/, which {folder}/ does not link")

unknown = sorted(p.name for p in (root / "src").iterdir() if p.is_dir() and p.name not in links)
for name in unknown:
    wrong.append(f"src/{name}/: a folder without a kwz_layer line in CMakeLists.txt")

if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print(f"{len(links)} folders, every include points down its own arrows")
