#!/bin/sh
# Whole-process comparison: `pixorra --full-screen out.jpg` against
# `scrot -q 90 out.jpg`, both writing a new JPEG at quality 90 of the same
# noisy screen on an Xvfb of their own, and `pixorra --full-screen out.png`
# against `scrot out.png` (scrot's default compression), at each size given
# (default 1920x1080 and 3840x2160). `pixorra --version` is the floor: the
# same process started and ended without a capture. The commands take turns
# in rounds, so that a change in the machine's load falls on all;
# min/median/max are over every run, and each pair's files are compared in
# size and, for PNG, pixel for pixel.
#
#   bench/command_line_vs_scrot.sh [WIDTHxHEIGHT ...]
#
# ROUNDS (default 10) and RUNS (per command and round, default 5) change the
# sample; BUILD_DIR (default build) is where the program was built.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
pixorra="${BUILD_DIR:-$here/../build}/src/pixorra"
rounds=${ROUNDS:-10}
runs=${RUNS:-5}
[ $# -gt 0 ] || set -- 1920x1080 3840x2160

for tool in hyperfine scrot Xvfb convert display xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$pixorra" ] || { echo "$0: no program at $pixorra (build it first)" >&2; exit 1; }

work=$(mktemp -d)
server=""
viewer=""
cleanup() {
  [ -z "$viewer" ] || kill "$viewer" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Gradients with grain, like a photograph: hard for JPEG, as a real desktop
# with pictures on it is.
noise_picture() {
  convert -size "$1" -define gradient:angle=30 gradient:'#2a6'-'#d83' \
    -attenuate 0.4 +noise Gaussian -depth 8 "$2"
}

start_screen() {
  size=$1
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  server=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  noise_picture "$size" "$work/noise.ppm"
  display -geometry +0+0 -borderwidth 0 "$work/noise.ppm" &
  viewer=$!
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "${size}+0+0" && break
    sleep 0.1
  done
  sleep 0.5  # until it has painted
}

stop_screen() {
  kill "$viewer" "$server" 2>/dev/null || true
  wait "$viewer" "$server" 2>/dev/null || true
  viewer=""
  server=""
}

for size in "$@"; do
  start_screen "$size"
  for round in $(seq "$rounds"); do
    hyperfine -N --style basic --warmup 2 --runs "$runs" \
      --prepare "rm -f $work/out.jpg $work/out_000.jpg $work/p.png $work/s.png" \
      --export-json "$work/$size-$round.json" \
      -n pixorra "$pixorra --full-screen $work/out.jpg" \
      -n scrot "scrot -q 90 $work/out.jpg" \
      -n pixorra-png "$pixorra --full-screen $work/p.png" \
      -n scrot-png "scrot $work/s.png" \
      -n floor "$pixorra --version" >/dev/null 2>"$work/hyperfine.log" ||
      { cat "$work/hyperfine.log" >&2; exit 1; }
  done
  "$pixorra" --full-screen "$work/$size-pixorra.jpg"
  scrot -q 90 "$work/$size-scrot.jpg"
  "$pixorra" --full-screen "$work/$size-pixorra.png"
  scrot "$work/$size-scrot.png"
  convert "$work/$size-pixorra.png" -depth 8 rgb:"$work/$size-pixorra.rgb"
  convert "$work/$size-scrot.png" -depth 8 rgb:"$work/$size-scrot.rgb"
  cmp -s "$work/$size-pixorra.rgb" "$work/$size-scrot.rgb" && echo same >"$work/$size-pixels" ||
    echo DIFFERENT >"$work/$size-pixels"
  stop_screen
done

python3 - "$work" "$@" <<'PY'
import json, os, statistics, sys, glob
work, sizes = sys.argv[1], sys.argv[2:]
print(f"{'size':>10} {'command':>11} {'min':>7} {'median':>7} {'max':>7}  (ms)")
for size in sizes:
    times = {}
    for path in glob.glob(f"{work}/{size}-*.json"):
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    medians = {}
    for name in ("pixorra", "scrot", "pixorra-png", "scrot-png", "floor"):
        t = [x * 1000 for x in times[name]]
        medians[name] = statistics.median(t)
        print(f"{size:>10} {name:>11} {min(t):7.1f} {medians[name]:7.1f} {max(t):7.1f}")
    for ours, theirs, ext in (("pixorra", "scrot", "jpg"), ("pixorra-png", "scrot-png", "png")):
        size_ratio = (os.path.getsize(f"{work}/{size}-pixorra.{ext}")
                      / os.path.getsize(f"{work}/{size}-scrot.{ext}"))
        print(f"{size:>10} {ours} / {theirs} median: {medians[ours] / medians[theirs]:.2f}"
              f", file {size_ratio:.3f} x ({len(times[ours])} runs each)")
    print(f"{size:>10} PNG pixels against scrot's: {open(f'{work}/{size}-pixels').read().strip()}")
PY
