#!/usr/bin/env bash
# Whole-market throughput of `tarvel screen`: reads a folder of generated
# daily bars files (made once by make_market.py), runs a chain on every
# file and writes the passes, with 1, 2, 4, ... and all cores; prints the
# bars per second, in total and per worker.
#
#   bench/screen_throughput.sh [FOLDER] [SECURITIES] [BARS]
#
# Uses build/native/bin/tarvel (cmake --preset native && cmake --build
# --preset native). The chain and its parameters can be changed with
# TARVEL_CHAIN and TARVEL_PARAMS.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-/tmp/tarvel-market}
securities=${2:-1000}
bars=${3:-5000}
chain=${TARVEL_CHAIN:-kxian,bi,buy2_2}
params=${TARVEL_PARAMS:---param1 buy2_2=close}
tool=build/native/bin/tarvel
[ -x "$tool" ] || { echo "build the native preset first" >&2; exit 1; }
if [ "$(find "$folder" -maxdepth 1 -name '*.csv' 2>/dev/null | wc -l)" -ne "$securities" ]; then
  echo "writing $securities securities of $bars bars into $folder" >&2
  rm -rf "$folder"
  python3 bench/make_market.py --out "$folder" --securities "$securities" --bars "$bars"
fi
total=$((securities * bars))
cores=$(nproc)
# One run to fill the page cache.
"$tool" screen "$chain" --bars "$folder" $params --tz +08:00 -j "$cores" -q >/dev/null
printf '%-6s %10s %14s %16s\n' jobs seconds 'bars/s' 'bars/s per job'
jobs=1
while :; do
  start=$(date +%s.%N)
  "$tool" screen "$chain" --bars "$folder" $params --tz +08:00 -j "$jobs" -q >/dev/null
  end=$(date +%s.%N)
  awk -v j="$jobs" -v s="$start" -v e="$end" -v t="$total" \
    'BEGIN { d = e - s; printf "%-6d %10.3f %14.0f %16.0f\n", j, d, t / d, t / d / j }'
  [ "$jobs" -ge "$cores" ] && break
  jobs=$((jobs * 2))
  [ "$jobs" -gt "$cores" ] && jobs=$cores
done
