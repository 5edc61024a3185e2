#!/usr/bin/env bash
# display_smoke.sh PLATFORM_TESTS - the display back end end to end, run by
# CTest inside a virtual X server (xvfb-run).  The test program shows a
# window and a modal dialog and writes where its OK button is; this script
# reads the screen back (import -window root), checks a few pixels, clicks
# OK through the X server (xdotool) and checks that the program passed and
# exited with status 0.  KEEP_SMOKE=FILE.png keeps the screen picture.
set -u
exe=$1
work=$(mktemp -d)
trap '[ -n "${KEEP_SMOKE:-}" ] && cp "$work"/shot.png "$KEEP_SMOKE"; rm -rf "$work"' EXIT

BRONT_SMOKE_DIR=$work "$exe" --gtest_filter=DisplaySmoke.ADesktopClickEndsTheDialog >"$work/log" 2>&1 &
pid=$!

for _ in $(seq 400); do
  [ -s "$work/ready" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/ready" ]; then
  echo "display_smoke: the program never showed its dialog"
  kill "$pid" 2>/dev/null
  cat "$work/log"
  exit 1
fi
read -r okx oky redx redy facex facey deskx desky <"$work/ready"

# The native window's position on the X screen: the virtual screen's origin.
wid=$(xdotool search --name '^Bront smoke$' | head -1)
if [ -z "$wid" ]; then
  echo "display_smoke: no window titled \"Bront smoke\""
  kill "$pid"
  exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 0.3
import -window root "$work/shot.png"

fail=0
check() { # x y "r g b"
  local got
  got=$(convert "$work/shot.png" -format \
    "%[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.r+0.5)] %[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.g+0.5)] %[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.b+0.5)]" info:)
  if [ "$got" != "$3" ]; then
    echo "display_smoke: pixel ($1, $2) is $got, expected $3"
    fail=1
  fi
}
check "$redx" "$redy" "200 30 40"     # the main window's client area
check "$facex" "$facey" "192 192 192" # the dialog's face
check "$deskx" "$desky" "0 128 128"   # the desktop

xdotool mousemove $(( X + okx )) $(( Y + oky )) click 1

for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "display_smoke: the click did not end the dialog"
  kill "$pid"
  wait "$pid"
  cat "$work/log"
  exit 1
fi
wait "$pid"
rc=$?
cat "$work/log"
if [ "$rc" -ne 0 ] || ! grep -q "\[  PASSED  \] 1 test" "$work/log"; then
  echo "display_smoke: the program failed (status $rc)"
  exit 1
fi
exit "$fail"
