#!/usr/bin/env python3
"""Writes the sample board of the quick start.

    examples/make-sample-board.py [OUTDIR]     (default: examples/board)

The board holds five questions. Question 3 is the worked example of the
results display; question 4 is marked deleted (its date is six spaces), so
the nightly run removes it with its files and moves question 5 to number 4.
Every file is written byte for byte in the door's formats; running the
script twice gives the same bytes.
"""

import struct
import sys
from pathlib import Path

CRLF = b"\r\n"


def fixed(text, width):
    """A fixed-width text field: cut to width, space-filled on the right."""
    data = text.encode("cp437")
    return data[:width].ljust(width, b" ")


def paths_file(data_dir, menu_dir):
    """syspaths.cfg: nine 40-byte fields; field 3 is DATA, field 5 MENUS."""
    fields = [""] * 9
    fields[2] = data_dir
    fields[4] = menu_dir
    return b"".join(fixed(f, 40) for f in fields)


def question_record(text, date, total_answers, entered_by):
    """One 173-byte record of KWZVOTE.QTN."""
    return fixed(text, 159) + fixed(date, 6) + struct.pack("<ii", total_answers, entered_by)


def votes_file(values):
    """KWZVANSR.n: one signed 16-bit little-endian vote per user slot."""
    return b"".join(struct.pack("<h", v) for v in values)


def text_lines(lines):
    return b"".join(line.encode("cp437") + CRLF for line in lines)


def user_file(names):
    """USERFILE.DAT: 1048-byte records, the first 40 bytes the name."""
    return b"".join(fixed(n, 40).ljust(1048, b"\0") for n in names)


def count_records(counts):
    """KWZRn.RND: one signed 32-bit little-endian count per answer."""
    return b"".join(struct.pack("<i", c) for c in counts)


def colour(ch):
    return b"\x03" + ch.encode("ascii")


def old_results_display(date, author, text, answers, counts, not_voted, users):
    """A results display as an earlier night left it (figures since changed)."""
    voters = sum(counts)
    out = (colour("1") + b"Date of question:" + colour("9") + fixed(date, 6) + b"   " +
           colour("1") + b"Entered By:  " + colour("9") + fixed(author, 40) + CRLF)
    out += colour("1") + b"Question:" + colour("0") + CRLF
    out += colour("1") + b"[" + colour("9") + text.encode("cp437") + colour("1") + b"]" + colour("0") + CRLF
    out += CRLF
    out += (colour("B") + b"%5d" % not_voted + b" " + colour("2") + b"%5.1f" % (not_voted * 100 / users) +
            b" " + (b"%     Has Not Voted!" + colour("0")).ljust(56, b" ") + CRLF)
    out += b"----- ------- --- " + b"-" * 57 + CRLF
    for answer, count in zip(answers, counts):
        percent = count * 100 / voters if voters else 0.0
        out += (colour("B") + b"%5d" % count + b" " + colour("2") + b"%5.1f" % percent + b" " +
                (b"%" + answer.encode("cp437")).ljust(59, b" ")[:59] + colour("0") + CRLF)
    return out


USERS = [
    "SYSOP", "MARY ELLEN PARKS", "DAVE KOWALSKI", "NIGHT OWL", "JIM BRODY",
    "SUSAN WU", "TEST CALLER", "RAY MONTOYA", "KATHY O'NEIL", "BIT BANDIT",
    "LOU FERRANTE", "ANNA SCHMIDT", "PETE DUVALL", "CAROL BISHOP", "MODEM MIKE",
    "TOM HARGROVE", "LINDA NAKAMURA", "GREG POLANSKI", "JOAN RIVERA", "FRANK ODUYA",
]

# (text, date, enteredBy, answers, votes per user slot)
QUESTIONS = [
    ("What kind of door game do you play most?", "121595", 1,
     ["Space trading", "Dragon slaying", "Trivia", "Word puzzles"],
     [2, 1, 0, 2, 4, 1, 0, 3, 2, 2, 0, 1, 2, 0, 4, 2, 0, 0, 3, 2]),
    ("How fast is the modem you call in with?", "010896", 3,
     ["2400 baud", "9600 baud", "14400 baud", "28800 baud"],
     [3, 3, 4, 0, 2, 3, 1, 0, 4, 3, 3, 0, 2, 4, 0, 3, 1, 3, 0, 4]),
    ("Which evening suits the weekly chat best?", "031596", 7,
     ["Monday", "Wednesday", "Friday"],
     [1, 0, 2, 1, 0, 0, 3, 1, 0, 2, 1, 0]),
    ("Should the board close on Sunday nights?", "      ", 5,
     ["Yes", "No"],
     [2, 2, 1, 0, 2, 2, 0, 2, 1, 2, 0, 0, 2, 1, 2, 2, 0, 2, 0, 1]),
    ("Would you come to a callers' picnic in the summer?", "040296", 12,
     ["Yes, count me in", "Only if the weather is good", "No"],
     [1, 0, 1, 2, 1, 0, 3, 1, 2, 0, 1, 1, 0, 2, 3, 1, 0, 1, 2, 0]),
]

# What the previous night left: results displays and vote counts that the
# run recomputes, and a vote-count file of a question long gone.
OLD_DISPLAYS = {1: ([2, 1, 0, 1], 5), 2: ([1, 3, 0, 2], 4), 3: ([3, 1, 1], 4),
                4: ([2, 5], 6), 5: ([4, 2, 1], 7)}
STALE_VOTE_COUNTS = {1: [2, 1, 0, 1], 3: [3, 1, 1], 4: [2, 5], 9: [6, 6, 1]}


def board_files():
    files = {"syspaths.cfg": paths_file("DATA", "MENUS")}
    files["DATA/KWZVOTE.QTN"] = b"".join(
        question_record(text, date, len(answers), by) for text, date, by, answers, _ in QUESTIONS)
    files["DATA/USERFILE.DAT"] = user_file(USERS)
    files["DATA/KWZVUSER.DAT"] = b"\0" * (8 * len(USERS))
    for n, (text, date, by, answers, votes) in enumerate(QUESTIONS, start=1):
        files[f"DATA/KWZVANSR.{n}"] = votes_file(votes)
        files[f"MENUS/KWZV{n}.MNU"] = text_lines(answers)
        counts, not_voted = OLD_DISPLAYS[n]
        shown_date = date if date.strip() else "031096"
        files[f"MENUS/KWZR{n}.MNU"] = old_results_display(
            shown_date, USERS[by - 1], text, answers, counts, not_voted, len(USERS))
    for n, counts in STALE_VOTE_COUNTS.items():
        files[f"DATA/KWZR{n}.RND"] = count_records(counts)
    return files


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out_dir = Path(argv[1]) if len(argv) == 2 else Path(__file__).resolve().parent / "board"
    for name, data in sorted(board_files().items()):
        path = out_dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
