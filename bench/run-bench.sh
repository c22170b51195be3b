#!/usr/bin/env bash
# Whole-process benchmarks of kwzmaint on generated boards, side by side with
# the limit (cat of every input file, page cache warm), with the floor (the
# run's own file calls replayed alone, kwz_floor) and a plain read() loop
# over the same inputs, and with the straightforward baseline. Commands of a group alternate round by round (the
# order rotates), so a drift of the machine spreads over all of them.
#
#   bench/run-bench.sh [--build DIR] [--kwzmaint PATH] [--work DIR] [--reps N]
#                      [--baseline-reps N] [--groups LIST] [--cores LIST] [--quick] [--keep]
#
#   --build DIR       build tree with kwzmaint and bench/ (default: build-bench,
#                     configured Release and built when missing)
#   --kwzmaint PATH   the program to measure (default: DIR/kwzmaint)
#   --work DIR        where the boards go (default /tmp/kwzbench; removed at the end)
#   --reps N          rounds per group (default 7); medians are printed
#   --baseline-reps N rounds that also run the slow baseline (default 3)
#   --groups LIST     comma-separated: baseline,large,hundred,answers,compaction,phases,
#                     nightly,many (default all)
#   --cores LIST      run every command on these processors (taskset -c LIST), the
#                     one-core figures on the last of them (default: every
#                     processor, the one-core figures on processor 0)
#   --quick           boards a tenth of the size and 3 rounds: a check of the script
#   --keep            leave the boards in the work directory
#   --no-drop         the nightly group syncs before each run but never drops the
#                     page cache (which it does where /proc/sys/vm/drop_caches is
#                     writable: root outside a container; it empties the cache of
#                     the whole machine)
#
# Fairness: every board but the compaction ones has no deleted question, so
# once a first run has replaced the earlier night's files every run does the
# same work (delete the vote-count files, rewrite the results) and reruns on
# the same directory are equivalent; that first run is not measured. The
# compaction boards are copied afresh from a pristine board before every run
# (outside the timing), then `sync`, so the copy's dirty pages are not charged
# to the run. The limit reads the files whose contents the run needs in full:
# syspaths.cfg, KWZVOTE.QTN, KWZVUSER.DAT, every KWZVANSR.n and KWZVn.MNU; not
# USERFILE.DAT, of which the run reads the length and one record per question.
# The floor: once a board is settled, kwz_floor records a run's file calls
# (on the processors of each kind: the workers and closers depend on them),
# and replays them through the program's own POSIX file system, with the
# same reading-ahead threads and closers and nothing else. The door's floor
# (many and nightly groups) replays only the door's own calls of that list:
# bare opens, reads, writes, closes, deletions and renames, none of the
# program's lengths, stats, stamps or reading ahead: the bound the door's
# sequence itself sets. The nightly group
# syncs (and drops the page cache where allowed) before every run, outside
# the timing: a board's files at night were written long ago.
# Every command runs under /usr/bin/time -v (peak memory); the time is taken
# by the shell right around that, the same way for all four kinds.
set -euo pipefail

SELF=$(readlink -f "${BASH_SOURCE[0]}")
ROOT=$(dirname "$(dirname "$SELF")")

# --- inside a tmux pane: time one command on the real terminal ------------------
if [[ ${1-} == __timed ]]; then
  out=$2
  [[ -n $3 ]] && taskset -pc "$3" $$ >/dev/null
  shift 3
  s=$EPOCHREALTIME
  rc=0
  /usr/bin/time -v -o "$out.tv" "$@" 2>"$out.err" || rc=$?
  e=$EPOCHREALTIME
  echo "$s $e $rc" >"$out.el"
  exit 0
fi

BUILD=$ROOT/build-bench
KWZ=""
WORK=/tmp/kwzbench
REPS=7
BASELINE_REPS=3
GROUPS_WANTED=baseline,large,hundred,answers,compaction,phases,nightly,many
QUICK=0
DROP=1
KEEP=0
CORES=""
while (($#)); do
  case $1 in
    --build) BUILD=$(readlink -f "$2"); shift 2 ;;
    --kwzmaint) KWZ=$(readlink -f "$2"); shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --reps) REPS=$2; shift 2 ;;
    --baseline-reps) BASELINE_REPS=$2; shift 2 ;;
    --groups) GROUPS_WANTED=$2; shift 2 ;;
    --cores) CORES=$2; shift 2 ;;
    --quick) QUICK=1; shift ;;
    --keep) KEEP=1; shift ;;
    --no-drop) DROP=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$SELF" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
((QUICK)) && REPS=3 && BASELINE_REPS=2
# PIN for the commands on their cores, ONE for the one-core figures. A timed
# command is put on its processors (PIN_CPUS, ONE_CPUS) before its clock
# starts, so no start of taskset is timed with it, for every kind alike.
if [[ -n $CORES ]]; then
  PIN_CPUS=$CORES
  PIN=(taskset -c "$PIN_CPUS")
else
  PIN_CPUS=""
  PIN=()
fi
ONE_CPUS=${CORES:+${CORES##*[,-]}}
ONE_CPUS=${ONE_CPUS:-0}
ONE=(taskset -c "$ONE_CPUS")

for tool in /usr/bin/time tmux strace; do
  command -v "$tool" >/dev/null || { echo "run-bench.sh: $tool is missing (apt-get install time tmux strace)" >&2; exit 1; }
done
[[ -f $BUILD/CMakeCache.txt ]] ||
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWZ_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kwzmaint make_board kwzmaint_baseline kwz_floor >"$BUILD/bench-build.log" 2>&1 ||
  { echo "run-bench.sh: the build failed, see $BUILD/bench-build.log" >&2; exit 1; }
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$BUILD/CMakeCache.txt" ||
  echo "run-bench.sh: warning: $BUILD is not a Release build" >&2
KWZ=${KWZ:-$BUILD/kwzmaint}
MAKE_BOARD=$BUILD/bench/make_board
BASELINE=$BUILD/bench/kwzmaint_baseline
FLOOR=$BUILD/bench/kwz_floor

mkdir -p "$WORK"
WORK=$(readlink -f "$WORK")
TMUX_SOCKET=kwzbench-$$
RESULTS=$WORK/results.tsv
: >"$RESULTS"
cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$TMUX_SOCKET"
  ((KEEP)) || rm -rf "${BOARDS[@]}" "$WORK"/runs
}
trap cleanup EXIT

want() { [[ ,$GROUPS_WANTED, == *,$1,* ]]; }
scaled() { ((QUICK)) && echo $(($1 / 10 > 0 ? $1 / 10 : 1)) || echo "$1"; }

# --- boards --------------------------------------------------------------------
# Board directories get 8.3 names (at most 8 letters, no dot), like the
# directories of a board kept for DOS nodes.
declare -A SUMMARY
BOARDS=()
make_board() { # name questions answers slots users deleted-share
  local dir=$WORK/$1
  rm -rf "$dir"
  BOARDS+=("$dir")
  SUMMARY[$1]=$("$MAKE_BOARD" --out "$dir" --questions "$2" --answers "$3" --slots "$4" \
    --users "$5" --deleted-share "$6" --seed 7)
  echo "  board $1: $2 questions, $3 answers, $4 slots, $5 users, deleted share $6: ${SUMMARY[$1]}" \
    "($(du -sh "$dir" | cut -f1))"
}

input_files() { # board dir -> the files the limit reads
  (cd "$1" && ls syspaths.cfg DATA/KWZVOTE.QTN DATA/KWZVUSER.DAT && find DATA -name 'KWZVANSR.*' &&
    find MENUS -name 'KWZV*.MNU') | sed "s|^|$1/|"
}

# The first run turns the earlier night's files into this program's; it also
# checks that the run completes and writes results.
settle_board() {
  local dir=$WORK/$1
  run_kwzmaint_once "$dir" "$WORK/runs/settle-$1.log"
  [[ -s $dir/MENUS/KWZR1.MNU ]] || { echo "kwzmaint wrote no KWZR1.MNU on board $1" >&2; exit 1; }
  local list
  mapfile -t list < <(input_files "$dir")
  cat "${list[@]}" >/dev/null
  record_floor "$dir" "$WORK/runs/$1"
}

# The run's calls, as the floor replays them: on the processors of the
# several-processor kinds, on the one core, and with --jobs 1.
record_floor() { # board dir, list prefix
  local how
  for how in pin one seq; do
    local cpus=$PIN_CPUS args=(1)
    [[ $how == one ]] && cpus=$ONE_CPUS
    [[ $how == seq ]] && args=(--jobs 1 1)
    (
      cd "$1" && [[ -n $cpus ]] && taskset -pc "$cpus" $BASHPID >/dev/null
      "$FLOOR" record "$2.$how.list" "${args[@]}" >"$2.$how.log" 2>&1
    ) || { echo "kwz_floor could not record a run in $1:" >&2; tail -5 "$2.$how.log" >&2; exit 1; }
  done
}

# Before a run of the nightly kinds: everything on disk, the cache emptied
# where the host lets this script do that.
CAN_DROP=0
if [[ -w /proc/sys/vm/drop_caches ]] && ((DROP)) && (echo 1 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  CAN_DROP=1
fi
before_run() { # s (sync) | d (sync, drop the page cache)
  sync
  if [[ $1 == d ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# --- one timed command -----------------------------------------------------------
timed() { # out-prefix processors (empty: any) command...
  local out=$1 cpus=$2
  shift 2
  (
    [[ -n $cpus ]] && taskset -pc "$cpus" $BASHPID >/dev/null
    rc=0
    s=$EPOCHREALTIME
    /usr/bin/time -v -o "$out.tv" "$@" || rc=$?
    e=$EPOCHREALTIME
    echo "$s $e $rc" >"$out.el"
  )
}

start_tmux() {
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 1000000"
  tmux -L "$TMUX_SOCKET" set -g remain-on-exit off >/dev/null
  local size
  size=$(tmux -L "$TMUX_SOCKET" new-window -d -P -F '#{window_width}x#{window_height}' "sleep 1")
  [[ $size == 80x25 ]] || { echo "tmux window is $size, not 80x25" >&2; exit 1; }
}

run_kwzmaint_once() { # board dir, log
  (cd "$1" && "$KWZ" 1 >"$2" 2>&1) || { echo "kwzmaint failed in $1:" >&2; tail -5 "$2" >&2; exit 1; }
}

RUN_SEQ=0
# kind: cat | baseline | redirected | terminal | fresh (a new copy of the board, redirected)
#       | cat1, single: cat and kwzmaint on one core (ONE) | sequential: kwzmaint --jobs 1
#       | floor, floor1, floorseq: the calls of redirected, single and sequential replayed alone
#       | door, door1: the door's own calls of floor and floor1 alone (kwz_floor replay --door-only)
#       | read, read1: a plain read() loop over cat's files, on PIN and on ONE
#       | freshfloor: the calls of fresh replayed on a new copy
#       | s:KIND, d:KIND: KIND after a sync (d: and the page cache dropped), outside the timing
run_one() { # label kind board
  local label=$1 kind=$2 board=$3 dir=$WORK/$3 out
  RUN_SEQ=$((RUN_SEQ + 1))
  out=$WORK/runs/$label.$RUN_SEQ
  if [[ $kind == [sd]:* ]]; then
    before_run "${kind%%:*}"
    kind=${kind#?:}
  fi
  case $kind in
    floor) (cd "$dir" && timed "$out" "$PIN_CPUS" "$FLOOR" replay "$WORK/runs/$board.pin.list" >"$out.log" 2>&1) ;;
    floor1) (cd "$dir" && timed "$out" "$ONE_CPUS" "$FLOOR" replay "$WORK/runs/$board.one.list" >"$out.log" 2>&1) ;;
    floorseq) (cd "$dir" && timed "$out" "$PIN_CPUS" "$FLOOR" replay "$WORK/runs/$board.seq.list" >"$out.log" 2>&1) ;;
    door) (cd "$dir" && timed "$out" "$PIN_CPUS" "$FLOOR" replay --door-only "$WORK/runs/$board.pin.list" >"$out.log" 2>&1) ;;
    door1) (cd "$dir" && timed "$out" "$ONE_CPUS" "$FLOOR" replay --door-only "$WORK/runs/$board.one.list" >"$out.log" 2>&1) ;;
    read | read1)
      local list cpus=$PIN_CPUS
      [[ $kind == read1 ]] && cpus=$ONE_CPUS
      mapfile -t list < <(input_files "$dir")
      timed "$out" "$cpus" "$FLOOR" read "${list[@]}"
      ;;
    freshfloor)
      rm -rf "$WORK/runs/fresh"
      cp -a "$WORK/$board" "$WORK/runs/fresh"
      sync
      (cd "$WORK/runs/fresh" && timed "$out" "$PIN_CPUS" "$FLOOR" replay "$WORK/runs/$board.fresh.list" >"$out.log" 2>&1)
      ;;
    cat)
      local list
      mapfile -t list < <(input_files "$dir")
      timed "$out" "$PIN_CPUS" cat "${list[@]}" >/dev/null
      ;;
    cat1)
      local list
      mapfile -t list < <(input_files "$dir")
      timed "$out" "$ONE_CPUS" cat "${list[@]}" >/dev/null
      ;;
    baseline) (cd "$dir" && timed "$out" "$PIN_CPUS" "$BASELINE" 1 >"$out.log" 2>&1) ;;
    redirected) (cd "$dir" && timed "$out" "$PIN_CPUS" "$KWZ" 1 >"$out.log" 2>&1) ;;
    single) (cd "$dir" && timed "$out" "$ONE_CPUS" "$KWZ" 1 >"$out.log" 2>&1) ;;
    sequential) (cd "$dir" && timed "$out" "$PIN_CPUS" "$KWZ" --jobs 1 1 >"$out.log" 2>&1) ;;
    fresh)
      rm -rf "$WORK/runs/fresh"
      cp -a "$WORK/$board" "$WORK/runs/fresh"
      sync
      (cd "$WORK/runs/fresh" && timed "$out" "$PIN_CPUS" "$KWZ" 1 >"$out.log" 2>&1)
      ;;
    terminal)
      local channel=done-$RUN_SEQ script=$out.sh
      printf 'cd %q && bash %q __timed %q %q %q 1; tmux -L %q wait-for -S %q\n' \
        "$dir" "$SELF" "$out" "$PIN_CPUS" "$KWZ" "$TMUX_SOCKET" "$channel" >"$script"
      tmux -L "$TMUX_SOCKET" new-window -d "bash $script"
      tmux -L "$TMUX_SOCKET" wait-for "$channel"
      ;;
  esac
  local s e rc rss
  read -r s e rc <"$out.el"
  if [[ $rc != 0 ]]; then
    echo "run-bench.sh: $label ($kind) exited with $rc" >&2
    cat "$out.log" "$out.err" 2>/dev/null | tail -5 >&2
    exit 1
  fi
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out.tv")
  printf '%s\t%s\t%s\t%.6f\t%s\n' "$label" "$kind" "$board" "$(echo "$e - $s" | bc -l)" "$rss" >>"$RESULTS"
}

# Rounds over a group's commands, the starting command rotating each round.
run_group() { # rounds baseline-rounds entries ("label kind board")...
  local rounds=$1 baseline_rounds=$2 r i n
  shift 2
  local entries=("$@")
  n=${#entries[@]}
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      local entry=${entries[$(((r + i) % n))]}
      read -r label kind board <<<"$entry"
      [[ $kind == baseline ]] && ((r >= baseline_rounds)) && continue
      run_one "$label" "$kind" "$board"
    done
    printf '.' >&2
  done
  echo >&2
}

median() { # label column(4 time, 5 rss)
  awk -F'\t' -v l="$1" -v c="$2" '$1 == l {print $c}' "$RESULTS" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
spread() { # label -> "min max n"
  awk -F'\t' -v l="$1" '$1 == l {t = $4; if (n == 0 || t < lo) lo = t; if (n == 0 || t > hi) hi = t; n++}
    END {printf "%.4f %.4f %d", lo, hi, n}' "$RESULTS"
}
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
# One line of a run against its floor and against cat, and the read loop
# against cat.
against() { # what run floor cat [read]
  local line
  line="    ($1: kwzmaint / floor = $(ratio "$(median "$2" 4)" "$(median "$3" 4)"), fastest runs $(min_ratio "$2" "$3")"
  line+="; kwzmaint / cat = $(ratio "$(median "$2" 4)" "$(median "$4" 4)"); floor / cat = $(ratio "$(median "$3" 4)" "$(median "$4" 4)")"
  [[ -n ${5-} ]] && line+="; read loop / cat = $(ratio "$(median "$5" 4)" "$(median "$4" 4)")"
  echo "$line)"
}
# The bound the door's own calls set: their floor against cat and against
# the run's whole floor.
door_bound() { # what door floor cat
  echo "    ($1: the door's calls alone / cat = $(ratio "$(median "$2" 4)" "$(median "$4" 4)")," \
    "door's calls / floor = $(ratio "$(median "$2" 4)" "$(median "$3" 4)"))"
}

report_line() { # label description
  local m rss lo hi n
  m=$(median "$1" 4)
  rss=$(median "$1" 5)
  read -r lo hi n <<<"$(spread "$1")"
  printf '  %-22s %-44s median %9.4f s  (min %.4f, max %.4f, n=%d)  peak RSS %6.1f MiB\n' \
    "$1" "$2" "$m" "$lo" "$hi" "$n" "$(echo "$rss / 1024" | bc -l)"
}

SUMMARY_ROWS=()
verdict() { # condition-text holds(0/1)
  if [[ $2 == 1 ]]; then echo "    met:    $1"; else echo "    MISSED: $1"; fi
  SUMMARY_ROWS+=("| $1 | $([[ $2 == 1 ]] && echo met || echo MISSED) |")
}
# On a busy machine the fastest run of each shows the inherent cost best.
min_ratio() { ratio "$(spread "$1" | cut -d' ' -f1)" "$(spread "$2" | cut -d' ' -f1)"; }
le() { [[ $(echo "$1 <= $2" | bc -l) == 1 ]] && echo 1 || echo 0; }

# --- the machine -------------------------------------------------------------------
echo "kwzmaint benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  program:  $KWZ (source $(grep -s '^CMAKE_HOME_DIRECTORY' "$BUILD/CMakeCache.txt" | cut -d= -f2)," \
  "$(git -C "$(grep -s '^CMAKE_HOME_DIRECTORY' "$BUILD/CMakeCache.txt" | cut -d= -f2)" describe --always --dirty 2>/dev/null ||
    echo 'not a git tree'))"
echo "  machine:  $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB RAM, kernel $(uname -r)"
echo "  work dir: $WORK on $(findmnt -n -o FSTYPE,OPTIONS -T "$WORK")"
echo "  load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo "  cores:    ${CORES:-every processor}; one-core figures: ${ONE[*]}"
mkdir -p "$WORK/runs"

if want baseline; then
  echo
  echo "== baseline board: kwzmaint against the straightforward tally"
  make_board base "$(scaled 20)" 10 "$(scaled 100000)" "$(scaled 100000)" 0
  # Same outputs: the baseline on one copy, kwzmaint on another.
  rm -rf "$WORK/runs/checka" "$WORK/runs/checkb"
  cp -a "$WORK/base" "$WORK/runs/checka"
  cp -a "$WORK/base" "$WORK/runs/checkb"
  (cd "$WORK/runs/checka" && "$BASELINE" 1 >"$WORK/runs/checka.log" 2>&1) ||
    { echo "the baseline failed:" >&2; tail -5 "$WORK/runs/checka.log" >&2; exit 1; }
  run_kwzmaint_once "$WORK/runs/checkb" "$WORK/runs/checkb.log"
  if diff -r "$WORK/runs/checka" "$WORK/runs/checkb" >/dev/null; then
    echo "  outputs: baseline and kwzmaint leave byte-identical boards"
    rm -rf "$WORK/runs/checka" "$WORK/runs/checkb"
  else
    echo "  outputs: DIFFERENT (diff -r $WORK/runs/checka $WORK/runs/checkb)"
  fi
  settle_board base
  start_tmux
  # A run here takes some 20 ms, so the fast commands get three times the rounds.
  run_group $((3 * REPS)) "$BASELINE_REPS" "base-cat cat base" "base-baseline baseline base" \
    "base-redirected redirected base" "base-terminal terminal base" "base-floor floor base" "base-read read base"
  report_line base-cat "cat of the inputs (the limit)"
  report_line base-baseline "baseline (record by record)"
  report_line base-redirected "kwzmaint, output redirected"
  report_line base-terminal "kwzmaint in tmux 80x25"
  report_line base-floor "the run's file calls alone (the floor)"
  report_line base-read "read() loop over the inputs"
  speedup=$(ratio "$(median base-baseline 4)" "$(median base-redirected 4)")
  term=$(ratio "$(median base-terminal 4)" "$(median base-redirected 4)")
  verdict "baseline board: baseline / kwzmaint = $speedup (target >= 1000)" "$(le 1000 "$speedup")"
  verdict "baseline board: terminal / redirected = $term, fastest runs $(min_ratio base-terminal base-redirected) (target <= 1.10)" \
    "$(le "$term" 1.10)"
  against "baseline board, no target" base-redirected base-floor base-cat base-read
  verdict "baseline board: peak RSS $(median base-redirected 5) KiB, terminal $(median base-terminal 5) KiB (target <= 16384)" \
    "$(le "$(median base-terminal 5)" 16384)"
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  ((KEEP)) || rm -rf "$WORK/base"
fi

if want large; then
  echo
  echo "== large board against the limit, and a board ten times smaller"
  make_board large "$(scaled 900)" 10 "$(scaled 100000)" "$(scaled 100000)" 0
  make_board small "$(scaled 90)" 10 "$(scaled 100000)" "$(scaled 10000)" 0
  settle_board large
  settle_board small
  start_tmux
  run_group "$REPS" 0 "large-cat cat large" "large-redirected redirected large" "large-terminal terminal large" \
    "small-cat cat small" "small-redirected redirected small" "large-sequential sequential large" \
    "large-cat1 cat1 large" "large-single single large" "large-floor floor large" "large-floorseq floorseq large" \
    "large-floor1 floor1 large" "large-read read large" "large-read1 read1 large"
  report_line large-cat "cat of the inputs (the limit)"
  report_line large-redirected "kwzmaint, output redirected"
  report_line large-sequential "kwzmaint --jobs 1"
  report_line large-terminal "kwzmaint in tmux 80x25"
  report_line large-cat1 "cat on one core (${ONE[*]})"
  report_line large-single "kwzmaint on one core (${ONE[*]})"
  report_line large-floor "the run's file calls alone (the floor)"
  report_line large-floorseq "the floor of --jobs 1"
  report_line large-floor1 "the floor on one core (${ONE[*]})"
  report_line large-read "read() loop over the inputs"
  report_line large-read1 "read() loop on one core (${ONE[*]})"
  report_line small-cat "small board: cat of the inputs"
  report_line small-redirected "small board: kwzmaint, output redirected"
  limit=$(ratio "$(median large-redirected 4)" "$(median large-cat 4)")
  term=$(ratio "$(median large-terminal 4)" "$(median large-redirected 4)")
  verdict "large board: kwzmaint / cat = $limit, fastest runs $(min_ratio large-redirected large-cat) (target <= 1.0)" \
    "$(le "$limit" 1.0)"
  single=$(ratio "$(median large-single 4)" "$(median large-cat1 4)")
  verdict "large board, one core: kwzmaint / cat = $single, fastest runs $(min_ratio large-single large-cat1) (target <= 1.3)" \
    "$(le "$single" 1.3)"
  echo "    (--jobs 1 / cat = $(ratio "$(median large-sequential 4)" "$(median large-cat 4)"))"
  against "large board" large-redirected large-floor large-cat large-read
  floor=$(ratio "$(median large-redirected 4)" "$(median large-floor 4)")
  verdict "large board: kwzmaint / floor = $floor, fastest runs $(min_ratio large-redirected large-floor) (target <= 1.1)" \
    "$(le "$floor" 1.1)"
  floor=$(ratio "$(median large-single 4)" "$(median large-floor1 4)")
  verdict "large board, one core: kwzmaint / floor = $floor, fastest runs $(min_ratio large-single large-floor1) (target <= 1.15)" \
    "$(le "$floor" 1.15)"
  against "large board, one core" large-single large-floor1 large-cat1 large-read1
  against "large board, --jobs 1" large-sequential large-floorseq large-cat
  verdict "large board: terminal / redirected = $term, fastest runs $(min_ratio large-terminal large-redirected) (target <= 1.10)" \
    "$(le "$term" 1.10)"
  rss_text="large board: peak RSS $(median large-redirected 5) KiB, terminal $(median large-terminal 5) KiB"
  rss_text+=", small board $(median small-redirected 5) KiB (target <= 16384, not growing)"
  verdict "$rss_text" "$(le "$(median large-terminal 5)" 16384)"
  echo "    (small board: kwzmaint / cat = $(ratio "$(median small-redirected 4)" "$(median small-cat 4)"))"
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  ((KEEP)) || rm -rf "$WORK/large" "$WORK/small"
fi

if want hundred; then
  echo
  echo "== 100 questions of 900,000 slots against the limit"
  make_board hundred "$(scaled 100)" 10 "$(scaled 900000)" "$(scaled 100000)" 0
  settle_board hundred
  run_group "$REPS" 0 "hundred-cat cat hundred" "hundred-redirected redirected hundred" \
    "hundred-sequential sequential hundred" "hundred-cat1 cat1 hundred" "hundred-single single hundred" \
    "hundred-floor floor hundred" "hundred-floorseq floorseq hundred" "hundred-floor1 floor1 hundred" \
    "hundred-read read hundred" "hundred-read1 read1 hundred"
  report_line hundred-cat "cat of the inputs (the limit)"
  report_line hundred-redirected "kwzmaint, output redirected"
  report_line hundred-sequential "kwzmaint --jobs 1"
  report_line hundred-cat1 "cat on one core (${ONE[*]})"
  report_line hundred-single "kwzmaint on one core (${ONE[*]})"
  report_line hundred-floor "the run's file calls alone (the floor)"
  report_line hundred-floorseq "the floor of --jobs 1"
  report_line hundred-floor1 "the floor on one core (${ONE[*]})"
  report_line hundred-read "read() loop over the inputs"
  report_line hundred-read1 "read() loop on one core (${ONE[*]})"
  limit=$(ratio "$(median hundred-redirected 4)" "$(median hundred-cat 4)")
  single=$(ratio "$(median hundred-single 4)" "$(median hundred-cat1 4)")
  verdict "100-question board: kwzmaint / cat = $limit, fastest runs $(min_ratio hundred-redirected hundred-cat) (target <= 1.0)" \
    "$(le "$limit" 1.0)"
  verdict "100-question board, one core: kwzmaint / cat = $single, fastest runs $(min_ratio hundred-single hundred-cat1) (target <= 1.3)" \
    "$(le "$single" 1.3)"
  echo "    (--jobs 1 / cat = $(ratio "$(median hundred-sequential 4)" "$(median hundred-cat 4)"))"
  against "100-question board" hundred-redirected hundred-floor hundred-cat hundred-read
  floor=$(ratio "$(median hundred-redirected 4)" "$(median hundred-floor 4)")
  verdict "100-question board: kwzmaint / floor = $floor, fastest runs $(min_ratio hundred-redirected hundred-floor) (target <= 1.1)" \
    "$(le "$floor" 1.1)"
  against "100-question board, one core" hundred-single hundred-floor1 hundred-cat1 hundred-read1
  against "100-question board, --jobs 1" hundred-sequential hundred-floorseq hundred-cat
  verdict "100-question board: peak RSS $(median hundred-redirected 5) KiB (target <= 16384)" \
    "$(le "$(median hundred-redirected 5)" 16384)"
  ((KEEP)) || rm -rf "$WORK/hundred"
fi

if want phases; then
  echo
  echo "== where a run's time goes: the steps of the JSON report, medians of $REPS runs"
  make_board phases "$(scaled 900)" 10 "$(scaled 100000)" "$(scaled 100000)" 0
  settle_board phases
  for jobs in default 1; do
    for ((r = 0; r < REPS; r++)); do
      args=(--report "$WORK/runs/phases-$jobs-$r.json")
      [[ $jobs == default ]] || args+=(--jobs "$jobs")
      (cd "$WORK/phases" && "${PIN[@]}" "$KWZ" "${args[@]}" 1 >/dev/null 2>&1)
    done
    echo "  --jobs $jobs:"
    python3 - "$WORK/runs" "$jobs" <<'PY'
import json, statistics, sys, glob
runs = [json.load(open(f)) for f in sorted(glob.glob(f"{sys.argv[1]}/phases-{sys.argv[2]}-*.json"))]
steps = {}
for run in runs:
    for step in run["steps"]:
        steps.setdefault(step["description"], []).append(step["seconds"])
for name, values in steps.items():
    print(f"    {name:<44} {statistics.median(values):8.4f} s")
print(f"    {'whole run':<44} {statistics.median(r['durationSeconds'] for r in runs):8.4f} s")
PY
  done
  ((KEEP)) || rm -rf "$WORK/phases"
fi

if want answers; then
  echo
  echo "== 2 against 20 answers per question over the same slots"
  make_board ans2 "$(scaled 900)" 2 "$(scaled 100000)" "$(scaled 100000)" 0
  make_board ans20 "$(scaled 900)" 20 "$(scaled 100000)" "$(scaled 100000)" 0
  settle_board ans2
  settle_board ans20
  run_group "$REPS" 0 "ans2-cat cat ans2" "ans2-redirected redirected ans2" \
    "ans20-cat cat ans20" "ans20-redirected redirected ans20" "ans2-floor floor ans2" "ans20-floor floor ans20"
  report_line ans2-cat "2 answers: cat of the inputs"
  report_line ans2-redirected "2 answers: kwzmaint, output redirected"
  report_line ans20-cat "20 answers: cat of the inputs"
  report_line ans20-redirected "20 answers: kwzmaint, output redirected"
  report_line ans2-floor "2 answers: the floor"
  report_line ans20-floor "20 answers: the floor"
  against "2 answers" ans2-redirected ans2-floor ans2-cat
  against "20 answers" ans20-redirected ans20-floor ans20-cat
  a=$(median ans2-redirected 4)
  b=$(median ans20-redirected 4)
  diffpct=$(echo "d = ($b - $a) / $a * 100; if (d < 0) d = -d; d" | bc -l | xargs printf '%.1f')
  verdict "$(scaled 900) questions: 20 answers against 2 differ by $diffpct% (target <= 20%: at most 1.2 apart)" "$(le "$diffpct" 20)"
  ((KEEP)) || rm -rf "$WORK/ans2" "$WORK/ans20"
fi

if want compaction; then
  echo
  echo "== compaction: every run on a fresh copy of a board of which about half the questions are deleted"
  make_board cmp99 99 10 1000 1000 0.5
  make_board cmp999 999 10 1000 1000 0.5
  # The same boards already compacted: the rest of the run, without the compaction.
  for b in 99 999; do
    rm -rf "$WORK/done$b"
    cp -a "$WORK/cmp$b" "$WORK/done$b"
    BOARDS+=("$WORK/done$b")
    run_kwzmaint_once "$WORK/done$b" "$WORK/runs/done$b.log"
  done
  # The floor of a fresh run: the calls of a run on a fresh copy.
  rm -rf "$WORK/runs/fresh"
  cp -a "$WORK/cmp999" "$WORK/runs/fresh"
  sync
  (cd "$WORK/runs/fresh" && "${PIN[@]}" "$FLOOR" record "$WORK/runs/cmp999.fresh.list" 1 >"$WORK/runs/cmp999.fresh.log" 2>&1) ||
    { echo "kwz_floor could not record a fresh run" >&2; exit 1; }
  run_group "$REPS" 0 "cmp99-fresh fresh cmp99" "cmp999-fresh fresh cmp999" \
    "cmp99-done redirected done99" "cmp999-done redirected done999" "cmp999-floor freshfloor cmp999"
  report_line cmp99-fresh "99 questions, compaction and tally"
  report_line cmp99-done "99 questions, already compacted"
  report_line cmp999-fresh "999 questions, compaction and tally"
  report_line cmp999-done "999 questions, already compacted"
  report_line cmp999-floor "999 questions, the floor of the fresh run"
  echo "    (999 questions, compaction and tally: kwzmaint / floor = $(ratio "$(median cmp999-fresh 4)" "$(median cmp999-floor 4)"))"
  declare -A SYNCS
  for b in cmp99 cmp999; do
    rm -rf "$WORK/runs/fresh"
    cp -a "$WORK/$b" "$WORK/runs/fresh"
    sync
    (cd "$WORK/runs/fresh" && strace -f -c -e trace=fsync,fdatasync,sync_file_range -o "$WORK/runs/$b.strace" \
      "$KWZ" 1 >/dev/null 2>&1)
    # strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall
    SYNCS[$b]=$(awk '$NF ~ /^(fsync|fdatasync|sync_file_range)$/ {n += $4} END {print n + 0}' "$WORK/runs/$b.strace")
    echo "  $b: $(echo "${SUMMARY[$b]}" | awk '{print $4 " deleted, " $6 " files moved"}');" \
      "syncs in the whole run: ${SYNCS[$b]} ($(awk '$NF ~ /^(fsync|fdatasync)$/ {printf "%s %s ", $NF, $4}' \
      "$WORK/runs/$b.strace"| sed 's/ $//'))"
  done
  c99=$(echo "$(median cmp99-fresh 4) - $(median cmp99-done 4)" | bc -l)
  c999=$(echo "$(median cmp999-fresh 4) - $(median cmp999-done 4)" | bc -l)
  m99=$(echo "${SUMMARY[cmp99]}" | awk '{print $6}')
  m999=$(echo "${SUMMARY[cmp999]}" | awk '{print $6}')
  printf '  compaction alone (fresh run - run on the compacted board): 99 questions %.4f s (%s files moved),' "$c99" "$m99"
  printf ' 999 questions %.4f s (%s files moved)\n' "$c999" "$m999"
  per_file=$(echo "($c999 / $m999) / ($c99 / $m99)" | bc -l | xargs printf '%.2f')
  fastest() { spread "$1" | cut -d' ' -f1; }
  per_file_fastest=$(echo "(($(fastest cmp999-fresh) - $(fastest cmp999-done)) / $m999) /" \
    "(($(fastest cmp99-fresh) - $(fastest cmp99-done)) / $m99)" | bc -l | xargs printf '%.2f')
  verdict "compaction: time per file moved, 999 against 99 questions: ${per_file}x, fastest runs ${per_file_fastest}x (linear: about 1; target <= 1.5)" \
    "$(le "$per_file" 1.5)"
  verdict "compaction: syncs per run: ${SYNCS[cmp99]} and ${SYNCS[cmp999]} (target: the same)" \
    "$([[ ${SYNCS[cmp99]} == "${SYNCS[cmp999]}" ]] && echo 1 || echo 0)"
  ((KEEP)) || rm -rf "$WORK"/cmp99 "$WORK"/cmp999 "$WORK"/done99 "$WORK"/done999
fi

if want nightly; then
  echo
  if ((CAN_DROP)); then
    echo "== the nightly case: the large board synced before every run (s:), and also with the page cache dropped (d:)"
  else
    echo "== the nightly case: the large board synced before every run (the page cache cannot be dropped here)"
  fi
  make_board night "$(scaled 900)" 10 "$(scaled 100000)" "$(scaled 100000)" 0
  settle_board night
  ways=(s)
  ((CAN_DROP)) && ways+=(d)
  # One way at a time: a run after a dropped cache would find its files
  # (and its program) half read back in by whatever ran before it.
  for w in "${ways[@]}"; do
    entries=()
    for k in cat redirected floor door read cat1 single floor1 door1 read1; do entries+=("night-$w-$k $w:$k night"); done
    run_group "$REPS" 0 "${entries[@]}"
  done
  for w in "${ways[@]}"; do
    report_line "night-$w-cat" "$w: cat of the inputs"
    report_line "night-$w-redirected" "$w: kwzmaint, output redirected"
    report_line "night-$w-floor" "$w: the floor"
    report_line "night-$w-door" "$w: the door's calls alone"
    report_line "night-$w-read" "$w: read() loop"
    report_line "night-$w-cat1" "$w: cat on one core (${ONE[*]})"
    report_line "night-$w-single" "$w: kwzmaint on one core (${ONE[*]})"
    report_line "night-$w-floor1" "$w: the floor on one core"
    report_line "night-$w-door1" "$w: the door's calls alone, one core"
    report_line "night-$w-read1" "$w: read() loop on one core"
    against "$w, several processors" "night-$w-redirected" "night-$w-floor" "night-$w-cat" "night-$w-read"
    against "$w, one core" "night-$w-single" "night-$w-floor1" "night-$w-cat1" "night-$w-read1"
    door_bound "$w, several processors" "night-$w-door" "night-$w-floor" "night-$w-cat"
    door_bound "$w, one core" "night-$w-door1" "night-$w-floor1" "night-$w-cat1"
  done
  synced=$(ratio "$(median night-s-redirected 4)" "$(median night-s-cat 4)")
  verdict "large board synced before each run: kwzmaint / cat = $synced, fastest runs $(min_ratio night-s-redirected night-s-cat) (target <= 1.0; the door's calls alone / cat = $(ratio "$(median night-s-door 4)" "$(median night-s-cat 4)"))" \
    "$(le "$synced" 1.0)"
  ((KEEP)) || rm -rf "$WORK/night"
fi

if want many; then
  echo
  echo "== many small questions: 999 questions of 1,000 slots"
  make_board many 999 10 1000 1000 0
  settle_board many
  run_group "$REPS" 0 "many-cat cat many" "many-redirected redirected many" "many-floor floor many" \
    "many-door door many" "many-read read many" "many-cat1 cat1 many" "many-single single many" \
    "many-floor1 floor1 many" "many-door1 door1 many"
  report_line many-cat "cat of the inputs (the limit)"
  report_line many-redirected "kwzmaint, output redirected"
  report_line many-floor "the run's file calls alone (the floor)"
  report_line many-door "the door's calls alone"
  report_line many-read "read() loop over the inputs"
  report_line many-cat1 "cat on one core (${ONE[*]})"
  report_line many-single "kwzmaint on one core (${ONE[*]})"
  report_line many-floor1 "the floor on one core"
  report_line many-door1 "the door's calls alone, one core"
  against "999 small questions" many-redirected many-floor many-cat many-read
  against "999 small questions, one core" many-single many-floor1 many-cat1
  door_bound "999 small questions" many-door many-floor many-cat
  door_bound "999 small questions, one core" many-door1 many-floor1 many-cat1
  many=$(ratio "$(median many-redirected 4)" "$(median many-cat 4)")
  verdict "999 questions of 1,000 slots: kwzmaint / cat = $many (target <= 1.5; the door's calls alone / cat = $(ratio "$(median many-door 4)" "$(median many-cat 4)"))" \
    "$(le "$many" 1.5)"
  ((KEEP)) || rm -rf "$WORK/many"
fi

echo
echo "== summary"
echo "| target | |"
echo "|---|---|"
printf '%s\n' "${SUMMARY_ROWS[@]}"
echo
echo "  load at the end: $(cut -d' ' -f1-3 /proc/loadavg); every run: $RESULTS"
