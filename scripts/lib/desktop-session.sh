# Shared by scripts/start-gnome and scripts/start-kde: a desktop session of
# an unprivileged user on a bus of its own, in a scratch folder, started
# program by program with each one's process id recorded for scripts/stop-wayland.
# The caller sets `me` (its name for messages) and `desktop` (XDG_CURRENT_DESKTOP)
# and calls session_begin with the scratch folder (empty: a new one).

say() { echo "$me: $*" >&2; }

need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
      say "$tool is missing (scripts/install-deps installs it)"
      exit 1
    fi
  done
}

session_begin() {
  # The desktops refuse root or behave differently under it: a root caller
  # gets a session of the unprivileged user PIXORRA_WAYLAND_USER (default nobody).
  if [ "$(id -u)" -eq 0 ]; then
    user=${PIXORRA_WAYLAND_USER:-nobody}
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    as_user=(setpriv "--reuid=$uid" "--regid=$gid" --clear-groups --)
  else
    uid=$(id -u)
    gid=$(id -g)
    as_user=()
  fi
  if [ -n "${1:-}" ]; then
    dir=$1
    mkdir -p "$dir"
  else
    dir=$(mktemp -d "${TMPDIR:-/tmp}/pixorra-$desktop.XXXXXX")
  fi
  dir=$(cd "$dir" && pwd)
  runtime=$dir/runtime
  mkdir -p "$runtime" "$dir/home" "$dir/log"
  chmod 0755 "$dir"
  chmod 0700 "$runtime"
  chown -R "$uid:$gid" "$dir"
  if [ $((${#runtime} + 40)) -gt 107 ]; then
    say "scratch folder path too long for the session's sockets: $dir"
    exit 1
  fi
  bus=unix:path=$runtime/bus
  session_env=(
    "PATH=/usr/local/bin:/usr/bin:/bin"
    "HOME=$dir/home"
    "XDG_RUNTIME_DIR=$runtime"
    "XDG_CONFIG_HOME=$dir/home/.config"
    "XDG_DATA_HOME=$dir/home/.local/share"
    "XDG_CACHE_HOME=$dir/home/.cache"
    "DBUS_SESSION_BUS_ADDRESS=$bus"
    # A stand-in for the system bus, which the desktops expect where logind's
    # seats exist.
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$runtime/system_bus"
    "XDG_SESSION_TYPE=wayland"
    "XDG_CURRENT_DESKTOP=$desktop"
    "LANG=C.UTF-8"
  )
  : >"$dir/pids"
  trap stop_on_failure EXIT
}

stop_on_failure() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    PIXORRA_WAYLAND_DIR=$dir "$(dirname "$0")/stop-wayland" --clean || true
  fi
}

# Starts a program of the session in the background, as its user, with its
# output in the log folder; records its process id.
launch() {
  local name=$1
  shift
  setsid "${as_user[@]}" env -i "${session_env[@]}" "$@" \
    </dev/null >"$dir/log/$name.log" 2>&1 &
  echo "$name $!" >>"$dir/pids"
}

as_session() { "${as_user[@]}" env -i "${session_env[@]}" "$@"; }

pid_of() { awk -v n="$1" '$1 == n { print $2 }' "$dir/pids"; }

# Polls the condition (a command) for at most the given seconds while the
# named program lives; fails with its log when it does not come true.
wait_for() {
  local name=$1 seconds=$2 what=$3
  shift 3
  local i
  for ((i = 0; i < seconds * 20; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$(pid_of "$name")" 2>/dev/null; then
      tail -n 40 "$dir/log/$name.log" >&2 || true
      say "$name exited before $what"
      return 1
    fi
    sleep 0.05
  done
  tail -n 40 "$dir/log/$name.log" >&2 || true
  say "$name: no $what after $seconds s"
  return 1
}

bus_owner() {
  as_session dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

screenshot_ready() {
  as_session dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.portal.Screenshot string:version
}

# The session bus, and a permissive stand-in for the system bus.
start_buses() {
  launch dbus dbus-daemon --session --nofork --nopidfile --address="$bus"
  cat >"$dir/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$runtime/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  launch sysbus dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile
  wait_for sysbus 10 "a socket" test -S "$runtime/system_bus"
  wait_for dbus 10 "a socket" test -S "$runtime/bus"
  wait_for dbus 10 "a bus that answers" bus_owner org.freedesktop.DBus
}

start_media() {
  launch pipewire pipewire
  wait_for pipewire 10 "a socket" test -S "$runtime/pipewire-0"
  launch wireplumber wireplumber
}

# Stops the session once the process PIXORRA_WAYLAND_OWNER_PID is gone.
watch_owner() {
  local keeper=$1
  [ -n "${PIXORRA_WAYLAND_OWNER_PID:-}" ] || return 0
  local stop_script
  stop_script="$(cd "$(dirname "$0")" && pwd)/stop-wayland"
  setsid bash -c 'while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
                  PIXORRA_WAYLAND_DIR="$3" "$4" --clean' \
    watch-owner "$PIXORRA_WAYLAND_OWNER_PID" "$(pid_of "$keeper")" "$dir" "$stop_script" \
    </dev/null >/dev/null 2>&1 &
}

print_session() {
  printf "export XDG_RUNTIME_DIR='%s'\n" "$runtime"
  printf "export DBUS_SESSION_BUS_ADDRESS='%s'\n" "$bus"
  printf "export WAYLAND_DISPLAY='%s'\n" "$1"
  printf "export XDG_SESSION_TYPE='wayland'\n"
  printf "export XDG_CURRENT_DESKTOP='%s'\n" "$desktop"
  printf "export PIXORRA_WAYLAND_DIR='%s'\n" "$dir"
  printf "export PIXORRA_WAYLAND_UID='%s'\n" "$uid"
  printf "export PIXORRA_WAYLAND_GID='%s'\n" "$gid"
}
