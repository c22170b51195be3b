#!/usr/bin/env python3
"""Checks the results site in a real browser: headless Chromium loads it from file://.

    scripts/browser-check.py [ARTIFACT_DIR]     (default: BUILD_DIR/browser-check)

Makes a board whose questions, answers and authors hold <script>, &, quotes,
markup and code page 437 box-drawing bytes, runs the nightly run on it with
--html and --report, and loads every page in Chromium. The DOM Chromium
builds must hold every question's text and, in its table, every answer's
text, votes and percentage exactly as the report gives them, and no <script>
element. Each question's lasting page must be its number's page, and
results.json must hold the report's figures. Every page must pass tidy as
HTML5 without a warning. Screenshots of the index and of a question's page at
a phone's and a desktop's size, in the dark theme and the light one, must not
be blank and must show the theme's ground. The site, the DOM dumps and the
screenshots stay in ARTIFACT_DIR, whose path is printed.
Needs a built kwzmaint (BUILD_DIR, default: build), chromium and tidy.
"""

import html.parser
import itertools
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CRLF = b"\r\n"
SHOWN_ANSWER_WIDTH = 58  # what the door's display has room for
SCREEN_SIZES = {"phone": (390, 844), "desktop": (1280, 800)}
# The ground of each theme's page, and Chromium's setting that asks for it.
THEMES = {"dark": ("--blink-settings=preferredColorScheme=0", b"\x11\x13\x18"),
          "light": ("--blink-settings=preferredColorScheme=1", b"\xff\xff\xff")}


# ---- a board whose texts try to make markup ----

def fixed(data, width):
    return data[:width].ljust(width, b" ")


def user_record(name):
    return fixed(name, 40).ljust(1048, b"\0")


HOSTILE_QUESTIONS = [
    # (text, date, author's user number, answers, votes)
    (b'<script>alert("q1")</script> & friends: "which" one\'s best?', b"121526", 2,
     [b'<script>document.title="pwned"</script>', b"Tom & Jerry", b"\"double\" and 'single' quotes"],
     [1, 2, 2, 3, 0, 1, 1, 0]),
    (b"\xc9\xcd\xcd\xbb Which \xb0\xb1\xb2 box suits? \xc8\xcd\xcd\xbc", b"010226", 3,
     [b"\xba yes \xba", b"\xdb\xdb\xdb no \xdb\xdb\xdb", b"&amp; &lt;b&gt; as text"],
     [1, 1, 2, 0, 3, 3, 3]),
    (b"</table></p><a href='http://example.invalid/'>click</a><img src=x onerror=alert(1)>", b"020226", 4,
     [b"<style>body{display:none}</style>", b"<!-- a comment -->", b"]]> <![CDATA[ x"],
     [2, 2, 2, 1]),
    (b"No answers yet: <b>bold</b>?", b"030226", 2, [], []),
]
HOSTILE_USERS = [b"SYSOP", b"<b>Bold & \"Brave\"</b>", b"\xda\xc4\xc4\xbf Boxed \xc0\xc4\xc4\xd9",
                 b"<script src=//example.invalid/x.js></script>"]


def make_board(board):
    data, menus = board / "DATA", board / "MENUS"
    data.mkdir(parents=True)
    menus.mkdir()
    paths = [b""] * 9
    paths[2], paths[4] = b"DATA", b"MENUS"
    (board / "syspaths.cfg").write_bytes(b"".join(fixed(p, 40) for p in paths))
    users = HOSTILE_USERS + [b"CALLER %d" % n for n in range(5, 11)]
    (data / "USERFILE.DAT").write_bytes(b"".join(user_record(u) for u in users))
    records = []
    for n, (text, date, author, answers, votes) in enumerate(HOSTILE_QUESTIONS, start=1):
        records.append(fixed(text, 159) + fixed(date, 6) + struct.pack("<ii", len(answers), author))
        (data / ("KWZVANSR.%d" % n)).write_bytes(b"".join(struct.pack("<h", v) for v in votes))
        (menus / ("KWZV%d.MNU" % n)).write_bytes(b"".join(a + CRLF for a in answers))
    (data / "KWZVOTE.QTN").write_bytes(b"".join(records))


# ---- the DOM Chromium built ----

class Dom(html.parser.HTMLParser):
    """The elements of a DOM dump, the text of the page and of each table row."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.text = []
        self.rows = []  # each a list of cell texts
        self._cell = None
        self._skip = 0  # inside <style> or <title>, whose text is no page text

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in ("style", "title"):
            self._skip += 1
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell = []

    def handle_endtag(self, tag):
        if tag in ("style", "title"):
            self._skip -= 1
        elif tag in ("td", "th") and self._cell is not None:
            self.rows[-1].append("".join(self._cell))
            self._cell = None

    def handle_data(self, data):
        if self._skip:
            return
        self.text.append(data)
        if self._cell is not None:
            self._cell.append(data)


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + str(profile)]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return flags


def chromium(args, log):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        sys.exit("browser check: chromium is not installed (scripts/install-deps.sh installs it)")
    # A fresh profile each time, so nothing of an earlier load is reused.
    with tempfile.TemporaryDirectory(prefix="kwz-chromium-") as profile:
        result = subprocess.run([browser] + chromium_flags(profile) + args, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120, check=False)
    log.write(result.stderr)
    if result.returncode != 0:
        sys.exit("browser check: chromium failed (%d); see %s" % (result.returncode, log.name))
    return result.stdout


def load_dom(page, dump, log):
    dom_text = chromium(["--dump-dom", page.as_uri()], log).decode("utf-8")
    dump.write_text(dom_text, encoding="utf-8")
    dom = Dom()
    dom.feed(dom_text)
    dom.close()
    return dom


# ---- screenshots ----

def png_pixels(data):
    """(width, height, rows of bytes per pixel) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "unexpected PNG format"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def blank_reason(png, ground_colour):
    """Why a screenshot counts as blank or in the wrong theme, or None: the
    commonest pixel must be the theme's ground, but text and bars must be
    there, in several colours."""
    width, height, channels, rows = png_pixels(png)
    counts = {}
    for row in rows[::2]:
        for x in range(0, width * channels, channels * 2):
            pixel = row[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    total = sum(counts.values())
    ground = max(counts.values())
    commonest = max(counts, key=counts.get)
    if commonest != ground_colour:
        return "the ground is #%s, not #%s" % (commonest.hex(), ground_colour.hex())
    drawn = total - ground
    if drawn < total // 50:
        return "only %.1f%% of the pixels differ from the ground" % (100.0 * drawn / total)
    if len(counts) < 8:
        return "only %d colours" % len(counts)
    return None


# ---- the checks ----

def shown(text):
    """An answer or question text as the door's display shows it."""
    return text[:SHOWN_ANSWER_WIDTH].strip(" ")


def check_page(name, dom, question, problems):
    text = "".join(dom.text)
    if "script" in dom.tags:
        problems.append("%s: the DOM holds a <script> element" % name)
    if question["question"] not in text:
        problems.append("%s: the question's text %r is missing" % (name, question["question"]))
    expected = [[shown(a["text"]), str(a["votes"]), "%.1f%%" % a["percent"]] for a in question["answers"]]
    if question["answers"]:
        not_voted = question["notVoted"]
        expected.append(["Has not voted", str(not_voted["count"]), "%.1f%%" % not_voted["percent"]])
    got = dom.rows[1:]  # after the row of column headings
    if got != expected:
        problems.append("%s: the table rows are %r, the report says %r" % (name, got, expected))


def lasting_page(site, number):
    """The page that stays with question `number`, from results.json."""
    document = json.loads((site / "results.json").read_text(encoding="utf-8"))
    return next(q["page"] for q in document["questions"] if q["number"] == number)


def check_results_json(site, questions, problems):
    """results.json holds the report's figures, and each lasting page is its number's page."""
    document = json.loads((site / "results.json").read_text(encoding="utf-8"))
    if any(c in (site / "results.json").read_text(encoding="utf-8") for c in "<>&"):
        problems.append("results.json holds a raw <, > or &")
    got = [(q["number"], q["question"], [(shown(a["text"]), a["votes"], a["percent"]) for a in q["answers"]])
           for q in document["questions"]]
    expected = [(q["number"], q["question"], [(shown(a["text"]), a["votes"], a["percent"]) for a in q["answers"]])
                for q in questions]
    if got != expected:
        problems.append("results.json holds %r, the report %r" % (got, expected))
    for q in document["questions"]:
        if (site / q["page"]).read_bytes() != (site / q["numberPage"]).read_bytes():
            problems.append("%s is not %s" % (q["page"], q["numberPage"]))


def main():
    build = Path(os.environ.get("BUILD_DIR", ROOT / "build")).resolve()
    binary = build / "kwzmaint"
    if not binary.exists():
        sys.exit("browser check: no %s: build it first" % binary)
    out = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else build / "browser-check"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    site, dumps = out / "site", out / "dom"
    dumps.mkdir()
    problems = []
    with tempfile.TemporaryDirectory(prefix="kwz") as work, open(out / "chromium.log", "wb") as log:
        board = Path(work) / "board"
        make_board(board)
        report = Path(work) / "report.json"
        subprocess.run([str(binary), "--quiet", "--report", str(report), "--html", str(site), "1"], cwd=board,
                       check=True)
        questions = json.loads(report.read_text(encoding="utf-8"))["questions"]

        pages = sorted(site.glob("*.html"))
        for page in pages:
            tidy = subprocess.run(["tidy", "-errors", "-quiet", "--drop-empty-elements", "no", str(page)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            if tidy.returncode != 0:
                problems.append("%s is not clean HTML5: %s" % (page.name, tidy.stdout.decode(errors="replace")))

        index = load_dom(site / "index.html", dumps / "index.html", log)
        index_text = "".join(index.text)
        if "script" in index.tags:
            problems.append("index.html: the DOM holds a <script> element")
        for question in questions:
            name = "question-%d.html" % question["number"]
            if question["question"] not in index_text:
                problems.append("index.html: question %d's text is missing" % question["number"])
            check_page(name, load_dom(site / name, dumps / name, log), question, problems)

        check_results_json(site, questions, problems)
        shown_pages = {"index": site / "index.html", "question": site / lasting_page(site, questions[0]["number"])}
        for (page, path), (size, (width, height)), (theme, (setting, ground)) in itertools.product(
                shown_pages.items(), SCREEN_SIZES.items(), THEMES.items()):
            shot = out / ("%s-%s-%s.png" % (page, size, theme))
            chromium(["--window-size=%d,%d" % (width, height), setting, "--screenshot=" + str(shot),
                      path.as_uri()], log)
            reason = blank_reason(shot.read_bytes(), ground)
            if reason:
                problems.append("%s is blank: %s" % (shot.name, reason))

    print("browser check: %d pages of %d questions loaded in Chromium; site, DOM dumps and screenshots in %s"
          % (len(pages), len(questions), out))
    if problems:
        for problem in problems:
            print("browser check: " + problem, file=sys.stderr)
        sys.exit(1)
    print("browser check: every question, answer, vote and percentage is in the DOM; no script; not blank")


if __name__ == "__main__":
    main()
