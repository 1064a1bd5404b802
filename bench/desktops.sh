#!/bin/bash
# Whole-process capture on the Wayland desktops, each against its own floor,
# in one run: `pixorra --full-screen out.bmp` (an uncompressed picture, as
# the floors write) against `grim -t ppm` on sway (the compositor's own
# screenshot tool; Pixorra reads through screencopy) and against KWin's own
# screenshot call written as PPM on KDE (bench/kwin/, pixorra_kwin_shot;
# Pixorra reads through KWin's screenshot interface, admitted by its launcher
# as an installed Pixorra is). Each desktop is started headless at 1280x800 by
# the project's scripts, and its commands take turns in hyperfine's runs.
#
#   bench/desktops.sh [sway] [kde]      (default: both)
#
# RUNS (default 20) is the sample per command; BUILD_DIR (default build) is
# where the program and the tools were built. Run as root, the commands run as
# the session's user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${BUILD_DIR:-$repo/build}" && pwd)
runs=${RUNS:-20}
[ $# -gt 0 ] || set -- sway kde
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median of each command of a hyperfine JSON export, in ms.
medians() {
  python3 - "$1" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("  %-40s median %7.1f ms  (min %.1f, max %.1f, %d runs)" % (
        r["command"], 1000 * r["median"], 1000 * r["min"], 1000 * r["max"], len(r["times"])))
rs = json.load(open(sys.argv[1]))["results"]
print("  ratio to the floor: %.2f x" % (rs[0]["median"] / rs[1]["median"]))
PY
}

# Runs the pair on the session whose variables are in the environment now.
compare() {
  local name=$1 program=$2 floor=$3
  local out=$PIXORRA_WAYLAND_DIR/home
  local as=()
  [ "$(id -u)" -ne 0 ] || as=(setpriv "--reuid=$PIXORRA_WAYLAND_UID" "--regid=$PIXORRA_WAYLAND_GID" --clear-groups --)
  echo "$name:"
  HOME=$out hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$work/$name.json" \
    --command-name "pixorra --full-screen out.bmp ($program)" \
    "${as[*]} $build/src/pixorra --full-screen $out/pixorra.bmp" \
    --command-name "$floor" "${as[*]} $4 $out/floor.ppm" >/dev/null
  medians "$work/$name.json"
  [ -s "$out/pixorra.bmp" ] || { echo "$0: pixorra wrote no picture" >&2; exit 1; }
}

# A launcher as a package installs it, with Exec naming that program.
launcher() {
  local program=$1 file=$work/$(basename "$1").desktop
  sed "s|@PIXORRA_EXEC@|$program|" "$repo/resources/pixorra.desktop.in" >"$file"
  echo "$file"
}

for desktop in "$@"; do
  case "$desktop" in
    sway)
      eval "$("$repo/scripts/start-wayland" --size 1280x800)"
      compare sway screencopy "grim -t ppm" "grim -t ppm"
      ;;
    kde)
      eval "$("$repo/scripts/start-kde" --size 1280x800 \
        --application "$(launcher "$build/src/pixorra")" \
        --application "$(launcher "$build/bench/pixorra_kwin_shot")")"
      compare kde kwin "KWin's CaptureWorkspace to PPM" "$build/bench/pixorra_kwin_shot"
      ;;
    *) echo "$0: no desktop $desktop (sway, kde)" >&2; exit 2 ;;
  esac
  "$repo/scripts/stop-wayland" --clean
done
