#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the sample board.

    fuzz/make-seeds.py [examples/board] [fuzz/corpus]

The nightly-run seeds use the input format of fuzz/board_input.h.
"""
import pathlib
import struct
import zlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
board = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "examples" / "board"
corpus = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "fuzz" / "corpus"


def find(directory, name):
    for entry in directory.iterdir():
        if entry.name.upper() == name.upper():
            return entry.read_bytes()
    return None


def entry(kind, number, data):
    return bytes([kind, number]) + struct.pack("<H", len(data)) + data


def header(flags=0, crash_after=0, fault_op=0, fault_error=0, fault_skip=0, space=0, second_crash=0):
    return bytes([flags, crash_after, fault_op, fault_error, fault_skip, space, second_crash, 0])


def board_entries():
    data, menus = board / "DATA", board / "MENUS"
    out = entry(0, 0, (board / "syspaths.cfg").read_bytes())
    out += entry(1, 0, find(data, "KWZVOTE.QTN"))
    out += entry(2, 0, find(data, "USERFILE.DAT"))
    for n in range(1, 10):
        for kind, directory, name in ((4, data, f"KWZVANSR.{n}"), (5, menus, f"KWZV{n}.MNU"),
                                      (6, menus, f"KWZR{n}.MNU"), (7, data, f"KWZR{n}.RND")):
            found = find(directory, name)
            if found is not None:
                out += entry(kind, n, found)
    return out


def write(target, name, data):
    directory = corpus / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


whole = board_entries()
write("nightly_run", "board", header() + whole)
write("nightly_run", "board-dry-run", header(flags=8) + whole)
write("nightly_run", "board-own-lock", header() + whole + entry(3, 0, b"1\r\n"))
write("nightly_run", "board-other-lock", header() + whole + entry(3, 0, b"2\r\n"))
write("nightly_run", "board-empty-lock", header() + whole + entry(3, 0, b""))
write("nightly_run", "board-leftover-temp", header() + whole + entry(9, 0, b"x" * 173))
write("nightly_run", "board-node-7", header() + whole + entry(8, 0, b" 7"))
for n in (0, 3, 9, 17, 30, 60):
    write("nightly_run", f"board-crash-{n}", header(flags=1, crash_after=n) + whole)
    write("nightly_run", f"board-power-loss-{n}", header(flags=3, crash_after=n) + whole)
for op, skip in ((2, 0), (4, 3), (10, 1), (13, 0), (0, 20)):
    write("nightly_run", f"board-fault-{op}-{skip}", header(flags=4, fault_op=op, fault_skip=skip) + whole)
for first, second in ((20, 5), (40, 12), (25, 30)):
    write("nightly_run", f"board-two-power-losses-{first}-{second}",
          header(flags=1 | 2 | 32, crash_after=first, second_crash=second) + whole)
write("nightly_run", "board-disk-full", header(flags=16, space=4) + whole)

data, menus = board / "DATA", board / "MENUS"
for n in range(1, 6):
    menu = find(menus, f"KWZV{n}.MNU")
    if menu is not None:
        write("text_reader", f"menu-{n}", b"\x00" + menu)
write("text_reader", "lock", b"\xff" + b" 2\r\n")
# Line ends and the end marker right at the 512-byte block boundaries.
write("text_reader", "blocks", b"\x00" + b"x" * 511 + b"\r\n" + b"y" * 509 + b"\n\r" + b"z" * 509 + b"\r" + b"\x1a")
write("text_reader", "numbers-across-blocks", b"\xff" + b" " * 510 + b"12,34 \r\n" + b"5" * 600 + b"\r\n")
write("text_reader", "mixed", b"\x55" + b"12,7 3\r\n\n\r x\n\ry\r\n\x1a tail")

for i, text in enumerate([b"1", b"   3   ", b"1 2", b"4X", b"&H1F", b"&O17", b"&7", b"-2.5E1",
                          b"2.5", b"3.5", b"32768", b"-32768", b"1D308", b"1e-400", b".5"]):
    write("text_to_number", f"number-{i}", text)

not_voted = b"\\\\##### \\\\###.# \\" + b" " * 54 + b"\\"
answer = b"\\\\##### \\\\###.# \\" + b" " * 57 + b"\\\\\\"
values = (b"\x00\x02\x03B" + b"\x02" + struct.pack("<i", 5) + b"\x00\x02\x032" + b"\x03" + struct.pack("<f", 25.0)
          + b"\x00\x16%     Has Not Voted!\x030")
write("write_formatted", "not-voted", b"\x00" + bytes([len(not_voted)]) + not_voted + values)
write("write_formatted", "answer", b"\x00" + bytes([len(answer)]) + answer + values)
write("write_formatted", "known", b"\x01\x03\x02ab\x04\x02xy\x05\x01\x00zz" + struct.pack("<f", 57.142857) * 4)

write("system_paths", "board", (board / "syspaths.cfg").read_bytes())
write("system_paths", "missing", b"\xff")
write("system_paths", "short", b" " * 80 + b"C:\\BBS\\DATA")
write("system_paths", "two-records", (board / "syspaths.cfg").read_bytes() * 2)


def journal(magic, fields, directories, discards, moves):
    """A compaction journal: magic, payload length and CRC-32, payload, zero padding to 512-byte blocks."""
    def text(t):
        return struct.pack("<I", len(t)) + t
    payload = fields + struct.pack("<I", len(directories)) + b"".join(text(d) for d in directories)
    payload += struct.pack("<I", len(discards)) + b"".join(struct.pack("<I", d) + text(l) for d, l in discards)
    payload += struct.pack("<I", len(moves))
    for (fd, fl), (td, tl) in moves:
        payload += struct.pack("<I", fd) + text(fl) + struct.pack("<I", td) + text(tl)
    out = magic + struct.pack("<II", len(payload), zlib.crc32(payload)) + payload
    return out + b"\x00" * (-len(out) % 512)


# The sample board's compaction: question 4 removed, 5 moved to 4.
sample_dirs = [b"MENUS\\", b"DATA\\"]
sample_discards = [(0, b"KWZV4.MNU"), (0, b"KWZR4.MNU"), (1, b"KWZVANSR.4")]
sample_moves = [((0, b"KWZV5.MNU"), (0, b"KWZV4.MNU")), ((0, b"KWZR5.MNU"), (0, b"KWZR4.MNU")),
                ((1, b"KWZVANSR.5"), (1, b"KWZVANSR.4"))]
counts = struct.pack("<IIII", 5, 4, 0x12345678, 0x9ABCDEF0)
write("compaction_journal", "first-format", journal(b"KWZJRNL2", counts, sample_dirs, sample_discards, sample_moves))
write("compaction_journal", "sample",
      journal(b"KWZJRNL3", counts + struct.pack("<III", 1, 1, 4) + struct.pack("<II", 0, 0),
              sample_dirs, sample_discards, sample_moves))
write("compaction_journal", "carried",
      journal(b"KWZJRNL3", struct.pack("<IIII", 6, 5, 1, 2) + struct.pack("<III", 1, 1, 4) + struct.pack("<II", 1, 3),
              sample_dirs, sample_discards,
              sample_moves + [((0, b"KWZV6.MNU"), (0, b"KWZV5.MNU")), ((1, b"KWZVANSR.6"), (1, b"KWZVANSR.5"))]))
