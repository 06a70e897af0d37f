#!/usr/bin/env bash
# Memory of Home with the 3D skin preview: the proportional set size (Pss) of
# the launcher's WebKit web process idle on Home after 1 minute and after
# MINUTES, then after 50 window blur/focus cycles; beside it the same launcher
# kept in the background from the start, where the preview holds no viewer
# (the floor). Each run starts the real launcher in a fresh home with the
# network closed, as page_start_bench does.
#
#   bench/page/home_memory.sh [MINUTES]    needs DISPLAY (an Xvfb screen will do),
#                                          build/quarrix-client, xdotool, xmessage
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QX_BUILD_DIR:-$root/build}"
exe="$build/quarrix-client"
minutes="${1:-10}"
[ -x "$exe" ] || exe="$(find "$build" -maxdepth 4 -name quarrix-client -type f -perm -u+x | head -n 1)"
if [ -z "${DISPLAY:-}" ] || [ ! -x "$exe" ]; then
  echo "home_memory: needs DISPLAY and a built quarrix-client" >&2
  exit 2
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# A second window to hand the focus to.
xmessage -geometry 200x60+1400+900 "focus holder" &
holder_pid=$!
pids+=("$holder_pid")
holder="$(xdotool search --sync --onlyvisible --classname "^xmessage$" | head -n 1)"

# sum_kb FIELD PID...: the summed smaps_rollup FIELD of the given processes, in kB.
sum_kb() {
  local field="$1" total=0 p v
  shift
  for p in "$@"; do
    v="$(awk -v f="$field:" '$1 == f {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)"
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
# Pss is the target's measure; it also moves when another process maps or drops a
# shared library. Private_Dirty, the process's own written pages, does not.
pss_kb() { sum_kb Pss "$@"; }
private_kb() { sum_kb Private_Dirty "$@"; }

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# run MODE: MODE "live" keeps the launcher focused, "background" gives the focus away at once.
run() {
  local mode="$1" home pid win web
  home="$(mktemp -d /tmp/qx-home-memory-XXXXXX)"
  setsid env HOME="$home" XDG_DATA_HOME="$home/data" HTTPS_PROXY=http://127.0.0.1:9 \
    https_proxy=http://127.0.0.1:9 DBUS_SESSION_BUS_ADDRESS=disabled: "$exe" >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  win="$(xdotool search --sync --onlyvisible --pid "$pid" --name "Quarrix Client" | head -n 1)"
  for _ in $(seq 1 100); do
    web="$(pgrep -P "$pid" -f WebKitWebProcess | tr '\n' ' ')"
    [ -n "$web" ] && break
    sleep 0.1
  done
  sleep 3
  if [ "$mode" = live ]; then xdotool windowfocus "$win"; else xdotool windowfocus "$holder"; fi
  sleep 57
  local at1 atn own1 ownn
  # shellcheck disable=SC2086
  at1="$(pss_kb $web)" own1="$(private_kb $web)"
  sleep $((minutes * 60 - 60))
  # shellcheck disable=SC2086
  atn="$(pss_kb $web)" ownn="$(private_kb $web)"
  printf "%-10s web process Pss: 1 min %8s MB   %2d min %8s MB   growth %6s MB   (private growth %6s MB)\n" \
    "$mode" "$(mb "$at1")" "$minutes" "$(mb "$atn")" "$(mb $((atn - at1)))" "$(mb $((ownn - own1)))"
  if [ "$mode" = live ]; then
    for _ in $(seq 1 50); do
      xdotool windowfocus "$holder"
      sleep 0.3
      xdotool windowfocus "$win"
      sleep 0.5
    done
    local cycled settled own
    sleep 10
    # shellcheck disable=SC2086
    cycled="$(pss_kb $web)"
    sleep 50
    # shellcheck disable=SC2086
    settled="$(pss_kb $web)" own="$(private_kb $web)"
    # From the reading just before the cycles (their own growth), and from minute 1.
    printf "%-10s after 50 blur/focus cycles: %8s MB (+10 s), %8s MB (+60 s)   growth %6s MB (private %6s MB), from 1 min %6s MB (private %6s MB)\n" \
      "$mode" "$(mb "$cycled")" "$(mb "$settled")" "$(mb $((settled - atn)))" "$(mb $((own - ownn)))" \
      "$(mb $((settled - at1)))" "$(mb $((own - own1)))"
  fi
  kill -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$home"
}

run live
run background
echo "targets: live at most 400 MB at $minutes min; at most 30 MB growth from 1 min and after the cycles"
