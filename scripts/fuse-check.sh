#!/usr/bin/env bash
# The sample board and a board with more deleted questions, each run once on
# an exFAT image (exfat-fuse), on a Samba share of 127.0.0.1 reached through
# smbnetfs and on a bindfs mount, and compared by content with the same run
# on the build machine's own disk. Everything it mounts or starts is undone
# at the end, however it ends. Then the test programs run with TMPDIR on
# each mount; their failures are listed (KWZ_FUSE_SUITE=strict, as CI runs
# it: they fail the stage too; every test skips what its file system lacks).
# Needs root and /dev/fuse; without them it says so and does nothing.
# Installs its Debian packages when they are missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
program="${KWZ_BINARY:-build/kwzmaint}"

if [[ ! -e /dev/fuse || "$(id -u)" != 0 ]]; then
    echo "fuse-check: skipped (needs root and /dev/fuse)"
    exit 0
fi
for tool in mkfs.exfat mount.exfat-fuse smbd smbnetfs bindfs fusermount3; do
    if ! command -v "$tool" >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq exfat-fuse exfatprogs samba smbnetfs fuse3 bindfs \
            >/dev/null
        break
    fi
done

work="$(mktemp -d /tmp/kwz-fuse-XXXXXX)"
# The tests that run the program as another user reach their boards through it.
chmod 755 "$work"
loop=""
# The FUSE connection of a mount point, read from the mount table: a stat of
# the mount itself would wait on its daemon.
fuse_connection() {  # mount point
    awk -v m="$1" '$5 == m { split($3, dev, ":"); print dev[2] }' /proc/self/mountinfo
}
# Ends a mount's file system at once: every call waiting on a daemon that
# stopped answering (smbnetfs does, now and then, under many callers) fails
# instead of waiting for ever, so the stage and its undoing always end.
abort_mount() {  # mount point
    local id
    id="$(fuse_connection "$1")"
    [[ -n "$id" ]] || return 0
    mountpoint -q /sys/fs/fuse/connections || mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null
    [[ -w "/sys/fs/fuse/connections/$id/abort" ]] && echo 1 >"/sys/fs/fuse/connections/$id/abort"
    return 0
}
undo() {
    set +e
    for m in "$work/exfat" "$work/smbnetfs" "$work/bindfs"; do
        [[ -n "$(fuse_connection "$m")" ]] || continue
        abort_mount "$m"
        fusermount3 -u "$m" 2>/dev/null || umount -l "$m"
    done
    [[ -f "$work/smb/run/smbd.pid" ]] && kill "$(cat "$work/smb/run/smbd.pid")" 2>/dev/null
    [[ -n "$loop" ]] && losetup -d "$loop"
    rm -rf "$work"
}
trap undo EXIT

# The boards: the sample, and the sample with questions 1 and 2 marked deleted too.
mkdir -p "$work/boards"
cp -r examples/board "$work/boards/sample"
cp -r examples/board "$work/boards/compacted"
python3 - "$work/boards/compacted/DATA/KWZVOTE.QTN" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for n in (1, 2):
    at = (n - 1) * 173 + 159  # the date: six spaces mark a deleted question
    data[at:at + 6] = b"      "
open(path, "wb").write(bytes(data))
PY
run_board() {  # directory
    (cd "$1" && timeout --kill-after=5 60 "$OLDPWD/$program" --quiet 1 >/dev/null)
}
for board in sample compacted; do
    cp -r "$work/boards/$board" "$work/boards/$board-ext4"
    run_board "$work/boards/$board-ext4"
done

mkdir -p "$work/exfat" "$work/smbnetfs" "$work/bindfs" "$work/bindfs-src" "$work/smb/share"
truncate -s 64M "$work/exfat.img"
mkfs.exfat "$work/exfat.img" >/dev/null
loop="$(losetup -f --show "$work/exfat.img")"
mount.exfat-fuse "$loop" "$work/exfat" >/dev/null

mkdir -p "$work/smb/"{state,lock,cache,priv,run,log} "$work/smbhome/.smb"
cat >"$work/smb/smb.conf" <<CONF
[global]
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  state directory = $work/smb/state
  lock directory = $work/smb/lock
  cache directory = $work/smb/cache
  private dir = $work/smb/priv
  pid directory = $work/smb/run
  ncalrpc dir = $work/smb/run/ncalrpc
  log file = $work/smb/log/%m.log
  map to guest = Bad User
  guest account = root
  load printers = no
  printcap name = /dev/null
[board]
  path = $work/smb/share
  read only = no
  guest ok = yes
  force user = root
CONF
# A marker tells this stage's share from another server's on the same port.
touch "$work/smb/share/.kwz-fuse-check"
smbd --configfile="$work/smb/smb.conf" -D
printf 'auth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$work/smbhome/.smb/smbnetfs.conf"
chmod 600 "$work/smbhome/.smb/smbnetfs.conf"
HOME="$work/smbhome" smbnetfs "$work/smbnetfs"
share="$work/smbnetfs/127.0.0.1/board"
for _ in $(seq 50); do [[ -e "$share/.kwz-fuse-check" ]] && break; sleep 0.2; done
if [[ ! -e "$share/.kwz-fuse-check" ]]; then
    echo "fuse-check: $share is not this stage's share (another Samba server on 127.0.0.1:445?)"
    exit 1
fi
rm -f "$work/smb/share/.kwz-fuse-check"
bindfs "$work/bindfs-src" "$work/bindfs"

status=0
for home in "$work/exfat" "$share" "$work/bindfs"; do
    for board in sample compacted; do
        cp -r "$work/boards/$board" "$home/$board"
        if ! run_board "$home/$board"; then
            # A run that hung there would leave its mount hanging the rest.
            echo "fuse-check: the $board board failed on $home"; status=1
            abort_mount "${home%%/127.0.0.1/*}"
            break
        fi
        if diff -r "$work/boards/$board-ext4" "$home/$board" >/dev/null; then
            echo "fuse-check: $home: the $board board as on ext4"
        else
            echo "fuse-check: $home: the $board board differs from ext4:"; diff -r "$work/boards/$board-ext4" "$home/$board" || true
            status=1
        fi
    done
done
# The slow end-to-end tests (a minute each) have run on the build disk.
build="${BUILD_DIR:-build}"
suite_seconds="${KWZ_FUSE_SUITE_SECONDS:-150}"
# Each mount's suite has a time of its own (about a quarter of a minute is
# usual): past it, its file system is ended, which frees every test that
# waits on it, and the stage goes on. The share gets fewer callers at once.
for home in "$work/exfat" "$share" "$work/bindfs"; do
    mount="${home%%/127.0.0.1/*}"
    jobs="$(nproc)"
    [[ "$home" == "$share" ]] && jobs=4
    mkdir -p "$home/tmp"
    log="$work/suite.log"
    suite=0
    TMPDIR="$home/tmp" timeout --kill-after=10 "$suite_seconds" \
        ctest --test-dir "$build" -j "$jobs" --timeout 120 -E '^(Killed|LiveDoor)\.' >"$log" 2>&1 || suite=$?
    if ((suite == 124 || suite == 137)); then
        echo "fuse-check: $home: the suite did not end within $suite_seconds s; its file system was ended"
        abort_mount "$mount"
        [[ "${KWZ_FUSE_SUITE:-}" == strict ]] && status=1
        continue
    elif ((suite == 0)); then
        echo "fuse-check: $home: every test passed"
    else
        echo "fuse-check: $home: $(grep -E 'tests passed' "$log")"
        grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" | sed 's/.*Test *#[0-9]*: /    /; s/ \.\.\..*//'
        [[ "${KWZ_FUSE_SUITE:-}" == strict ]] && status=1
    fi
    rm -rf "$home/tmp" || true
done
exit $status
