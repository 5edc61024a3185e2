#!/usr/bin/env bash
# toolbox_smoke.sh APP_TESTS - a floating toolbox in the running program on a
# display, run by CTest inside a virtual X server (xvfb-run).  The test
# program shows a toolbox of a red and a green button over its main window
# and writes where they are.  Through the X server this script checks that
# the toolbox shows (import -window root), clicks the red button (xdotool)
# and waits for its command to run, drags the title bar and checks that the
# program and the screen both have the toolbox at its new place, clicks the
# moved green button, and types exit.  Passing: every check held and the
# program's own checks passed.  KEEP_SMOKE=FILE.png keeps the last picture.
set -u
exe=$1
work=$(mktemp -d)
trap '[ -n "${KEEP_SMOKE:-}" ] && [ -f "$work/shot.png" ] && cp "$work/shot.png" "$KEEP_SMOKE"; rm -rf "$work"' EXIT

BRONT_SMOKE_DIR=$work "$exe" --gtest_filter=ToolboxDisplaySmoke.* >"$work/log" 2>&1 &
pid=$!

give_up() { # message
  echo "toolbox_smoke: $1"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  cat "$work/log"
  exit 1
}
wait_for() { # file, tenths of a second
  for _ in $(seq "$2"); do
    [ -s "$work/$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_for ready 300 || give_up "the program never showed its toolbox"
read -r ax ay gx gy tx ty mx my cx cy <"$work/ready"

wid=
for _ in $(seq 50); do
  wid=$(xdotool search --name '^Brontivane' 2>/dev/null | tail -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || give_up "no window whose caption starts with Brontivane"
geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)
case $geometry in *X=*) eval "$geometry" ;; *) give_up "no window geometry" ;; esac

fail=0
shot() { sleep 0.5; import -window root "$work/shot.png"; }
pixel() { # program screen x y -> "r g b" on the X screen
  convert "$work/shot.png" -format \
    "%[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.r+0.5)] %[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.g+0.5)] %[fx:int(255*p{$(( X + $1 )),$(( Y + $2 ))}.b+0.5)]" info:
}
expect() { # x y "r g b" what
  local got
  got=$(pixel "$1" "$2")
  if [ "$got" != "$3" ]; then
    echo "toolbox_smoke: $4: pixel ($1, $2) is $got, expected $3"
    fail=1
  fi
}
differ() { # x y "r g b" what
  local got
  got=$(pixel "$1" "$2")
  if [ "$got" = "$3" ]; then
    echo "toolbox_smoke: $4: pixel ($1, $2) is still $got"
    fail=1
  fi
}
click() { # x y
  xdotool mousemove $(( X + $1 )) $(( Y + $2 )); sleep 0.2
  xdotool click 1
}

red="220 20 30"
green="20 170 60"
# Waits (up to 5 s) until the screen shows the red button at x y: the
# program presents its screen on its own time.
settle() { # x y
  for _ in $(seq 10); do
    shot
    [ "$(pixel "$1" "$2")" = "$red" ] && return
  done
}
settle "$ax" "$ay"
expect "$ax" "$ay" "$red" "the red button over the main window"
expect "$gx" "$gy" "$green" "the green button over the main window"
differ "$mx" "$my" "$red" "the main window beside the toolbox"

click "$ax" "$ay"
wait_for ran 100 || give_up "clicking the red button did not run its command"

# The title bar, dragged 70 right and 45 down in steps.
dx=70 dy=45
xdotool mousemove $(( X + tx )) $(( Y + ty )); sleep 0.3
xdotool mousedown 1; sleep 0.3
xdotool mousemove $(( X + tx + dx / 2 )) $(( Y + ty + dy / 2 )); sleep 0.3
xdotool mousemove $(( X + tx + dx )) $(( Y + ty + dy )); sleep 0.3
xdotool mouseup 1; sleep 0.5

xdotool windowfocus "$wid" 2>/dev/null
xdotool type --delay 30 SmokeReport; xdotool key Return
wait_for report 100 || give_up "the program did not answer SmokeReport typed at its console"
read -r left top focus <"$work/report"
if [ "$left $top" != "$(( cx + dx )) $(( cy + dy ))" ]; then
  echo "toolbox_smoke: the toolbox is at ($left, $top) after the drag, expected ($(( cx + dx )), $(( cy + dy )))"
  fail=1
fi
[ "$focus" = 1 ] || { echo "toolbox_smoke: the focus left the main window"; fail=1; }

settle $(( ax + dx )) $(( ay + dy ))
expect $(( ax + dx )) $(( ay + dy )) "$red" "the red button after the drag"
expect $(( gx + dx )) $(( gy + dy )) "$green" "the green button after the drag"
differ "$ax" "$ay" "$red" "where the red button was"

# The moved toolbox still answers where it is now.
click $(( gx + dx )) $(( gy + dy ))
wait_for beta 100 || give_up "clicking the moved green button did not run its command"

xdotool windowfocus "$wid" 2>/dev/null
xdotool type --delay 30 exit; xdotool key Return
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && give_up "typing exit did not end the program"
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "\[  PASSED  \] 1 test" "$work/log"; then
  cat "$work/log"
  echo "toolbox_smoke: the program failed (status $rc)"
  exit 1
fi
[ "$fail" -eq 0 ] || cat "$work/log"
exit "$fail"
