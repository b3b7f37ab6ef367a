#!/usr/bin/env bash
# Peak memory of reading a long one-minute bars file: writes a generated
# file of BARS bars (once), runs `run`, `chart` and `structure` on it under
# /usr/bin/time and prints each one's peak resident memory, per bar and
# over the file's own size per bar.
#
#   bench/bars_memory.sh [FILE] [BARS]
#
# Uses build/native/bin/tarvel (cmake --preset native && cmake --build
# --preset native). The exports refuse a series this long (they hold at
# most 40001 bars): the refusal comes after the whole file is read, which is
# what is measured; exit status 4 is expected. Where the tool has --newest,
# the three run again with --newest 40001.
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-/tmp/tarvel-bars-memory.csv}
bars=${2:-4200000}
tool=build/native/bin/tarvel
[ -x "$tool" ] || { echo "build the native preset first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }
if [ ! -f "$file" ] || [ "$(($(wc -l <"$file") - 1))" -ne "$bars" ]; then
  echo "writing $bars one-minute bars into $file" >&2
  python3 - "$file" "$bars" <<'PY'
import datetime, sys
path, n = sys.argv[1], int(sys.argv[2])
t, step, cents = datetime.datetime(2012, 1, 2), datetime.timedelta(minutes=1), 1000
with open(path, "w") as out:
    out.write("datetime,open,high,low,close,volume\n")
    lines = []
    for k in range(n):
        o = cents
        c = max(100, cents + (k * 7919) % 21 - 10)
        h, l = max(o, c) + k % 5, min(o, c) - k % 3
        lines.append("%s,%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d\n" % (
            t.strftime("%Y-%m-%d %H:%M"), o // 100, o % 100, h // 100, h % 100,
            l // 100, l % 100, c // 100, c % 100, 1000 + (k * 31) % 9000))
        cents, t = c, t + step
        if len(lines) == 100000:
            out.write("".join(lines))
            lines = []
    out.write("".join(lines))
PY
fi
size=$(stat -c %s "$file")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '%-10s %10s %12s %14s\n' command 'peak MB' 'bytes/bar' 'over file/bar'
measure() {
  local name=$1
  shift
  /usr/bin/time -f %M -o "$scratch/kb" "$tool" "$@" >"$scratch/out" 2>"$scratch/err" || true
  awk -v n="$name" -v kb="$(tail -1 "$scratch/kb")" -v b="$bars" -v s="$size" \
    'BEGIN { r = kb * 1024; printf "%-10s %10.0f %12.1f %14.1f\n", n, r / 1e6, r / b, (r - s) / b }'
}
measure run run kxian --bars "$file" --period 1min --tz UTC -q
measure chart chart --bars "$file" --period 1min --tz UTC -o "$scratch/chart.svg"
measure structure structure --bars "$file" --period 1min --tz UTC
# With the trim option (where the tool has it): memory that does not grow with the file.
if "$tool" run --help 2>/dev/null | grep -q -- '--newest'; then
  measure 'run -n'  run kxian --bars "$file" --period 1min --tz UTC -q --newest 40001
  measure 'chart -n' chart --bars "$file" --period 1min --tz UTC -o "$scratch/chart.svg" --newest 40001
  measure 'struct -n' structure --bars "$file" --period 1min --tz UTC --newest 40001
fi
