#!/usr/bin/env bash
# desktop_smoke.sh BRONT - the real program on a display, run by CTest inside
# a virtual X server of 1024 x 768 (xvfb-run).  Its screen is given as
# 1280 x 800 so that the native window reaches past the display's left and
# top edges; a viewport's caption and then its border are dragged through
# the X server (xdotool).  Passing: the program lives through both drags,
# the viewport moved, the border moved, a line typed as Line and two
# clicks shows between the clicks, and typing exit ends it with status 0.
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

"$exe" --screen 1280x800 >"$work/log" 2>&1 &
pid=$!
# The main window's caption is "Brontivane", its build and the model's name.
# A sanitized build on a loaded machine may take long to start: wait up to
# 180 s while the program lives.
wid=
deadline=$((SECONDS + 180))
while [ "$SECONDS" -lt "$deadline" ]; do
  wid=$(xdotool search --name '^Brontivane' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$wid" ]; then
  echo "desktop_smoke: no window whose caption starts with Brontivane"
  cat "$work/log"
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 3  # the viewports are drawn
# On a loaded machine the caption may still be changing: ask again a while.
geometry=
for _ in $(seq 50); do
  wid=$(xdotool search --name '^Brontivane' 2>/dev/null | tail -1)
  [ -n "$wid" ] && geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)
  case $geometry in *X=*) break ;; esac
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
case $geometry in *X=*) eval "$geometry" ;; *) echo "desktop_smoke: no window geometry"; kill "$pid"; exit 1 ;; esac
if [ "$X" -ge 0 ] && [ "$Y" -ge 0 ]; then
  echo "desktop_smoke: the window lies on the display ($X, $Y); the test needs it past the edge"
fi

pixel() { # screen x, y -> "r,g,b" on the display
  import -window root "$work/shot.png"
  convert "$work/shot.png" -format "%[fx:int(255*p{$(($1 + X)),$(($2 + Y))}.r+0.5)],%[fx:int(255*p{$(($1 + X)),$(($2 + Y))}.g+0.5)],%[fx:int(255*p{$(($1 + X)),$(($2 + Y))}.b+0.5)]" info:
}
edge() { # screen y -> screen x of the left viewport's right frame edge (light
         # grey, then the dark grey outer line) between x 560 and 760, or nothing
  import -window root "$work/row.png"
  convert "$work/row.png" -crop "200x1+$((560 + X))+$(($1 + Y))" +repage txt:- |
    awk 'NR > 1 { split($1, a, ","); hex[a[1]] = toupper($3) }
         END { for (i = 0; i < 199; ++i)
                 if (hex[i] == "#C0C0C0" && hex[i + 1] == "#808080") { print 560 + i + 1; exit } }'
}
drag() { # from screen x, y by dx, dy
  xdotool mousemove $(($1 + X)) $(($2 + Y)); sleep 0.3
  xdotool mousedown 1; sleep 0.3
  xdotool mousemove $(($1 + X + $3 / 2)) $(($2 + Y + $4 / 2)); sleep 0.3
  xdotool mousemove $(($1 + X + $3)) $(($2 + Y + $4)); sleep 0.3
  xdotool mouseup 1; sleep 0.5
}

fail=0
# The active viewport ("Perspective", upper right) has its caption at
# (728, 124) of the program's screen; 40 right and 30 down is grid.
before=$(pixel 768 154)
drag 728 124 40 30
if ! kill -0 "$pid" 2>/dev/null; then
  echo "desktop_smoke: the program died when a caption was dragged"
  cat "$work/log"
  exit 1
fi
after=$(pixel 768 154)
if [ "$before" = "0,0,128" ] || [ "$after" != "0,0,128" ]; then
  echo "desktop_smoke: the caption did not move: $before before, $after after"
  fail=1
fi
# The border between the left viewport and the right ones: dragged 30 to
# the right, the left viewport's frame grows with it to the nearest 2 %
# step of the frame (26 pixels in a frame 1276 wide).
sleep 1
before=$(edge 316)
drag 639 316 30 10
if ! kill -0 "$pid" 2>/dev/null; then
  echo "desktop_smoke: the program died when a border was dragged"
  cat "$work/log"
  exit 1
fi
sleep 1
after=$(edge 316)
if [ -z "$before" ] || [ -z "$after" ] || [ "$after" -lt $((before + 10)) ] ||
   [ "$after" -gt $((before + 30)) ]; then
  echo "desktop_smoke: the border did not move 30 pixels right: at '$before' before, '$after' after"
  fail=1
fi

# Line typed at the console and two clicks in the Top viewport (the left
# one): the line is drawn between them.
crop() { # screen x, y -> a 9 x 9 crop of the display around it
  import -window root "$work/full.png"
  convert "$work/full.png" -crop "9x9+$(($1 - 4 + X))+$(($2 - 4 + Y))" +repage "$work/$3.png"
}
crop 300 400 before_line
xdotool windowfocus "$wid" 2>/dev/null
xdotool type --delay 50 Line; xdotool key Return; sleep 0.5
xdotool mousemove $((200 + X)) $((350 + Y)); sleep 0.3; xdotool click 1; sleep 0.3
xdotool mousemove $((400 + X)) $((450 + Y)); sleep 0.3; xdotool click 1; sleep 1
crop 300 400 after_line
changed=$(compare -metric AE "$work/before_line.png" "$work/after_line.png" null: 2>&1)
if [ "${changed%% *}" = "0" ]; then
  echo "desktop_smoke: Line and two clicks drew nothing between the clicks"
  fail=1
fi

# Typed at the console: the program ends as a user ends it.  The line
# changed the model, so it first asks whether to save: No, chosen from the
# keyboard (Tab from the default Yes, then Space).
xdotool windowfocus "$wid" 2>/dev/null
xdotool type --delay 50 exit; xdotool key Return
sleep 1.5
if ! kill -0 "$pid" 2>/dev/null; then
  echo "desktop_smoke: the changed model closed without the save question"
  fail=1
else
  xdotool key Tab; sleep 0.3; xdotool key space
fi
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid"
  wait "$pid"
  echo "desktop_smoke: answering No to the save question did not end the program"
  cat "$work/log"
  exit 1
fi
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "desktop_smoke: the program ended with status $rc"
  cat "$work/log"
  exit 1
fi
exit "$fail"
