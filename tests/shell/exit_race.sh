#!/usr/bin/env bash
# exit_race.sh BRONT [RUNS] - two programs that share one settings file exit
# at the same moment, RUNS times (default 200).  Each run's file must equal
# the file one of the two programs leaves when it runs alone: nothing lost,
# nothing torn.  Prints the count of good runs; exits 1 when any run was bad.
#
# BESIDE=1 keeps the settings file beside the program instead of naming it
# with --settings (for a program that knows no other place).
set -u
exe=$(readlink -f "$1")
runs=${2:-200}
work=$(mktemp -d)
trap 'exec 3>&- 4>&-; rm -rf "$work"' EXIT

initial='; hand-written
[Stuff]
WindowMaximized=n
ConsoleHeight=3

[Colors]
Grid=192 192 192

[RecentFiles]
Max=4
1=/tmp/a very long name that fills the line.3dm
2=/tmp/b.3dm
'

# One program: screen size $2, settings in folder $1, input from fd 0.
program() {
  local folder=$1 screen=$2
  if [ "${BESIDE:-}" = 1 ]; then
    "$folder/bront" --headless --screen "$screen"
  else
    "$exe" --headless --screen "$screen" --settings "$folder/Bront.ini"
  fi
}

prepare() { # folder
  mkdir -p "$1"
  printf '%s' "$initial" >"$1/Bront.ini"
  [ "${BESIDE:-}" = 1 ] && cp "$exe" "$1/bront"
  return 0
}

# The version each program leaves alone.
for s in 640x480 800x600; do
  prepare "$work/alone-$s"
  echo exit | program "$work/alone-$s" "$s" >/dev/null 2>&1
done
if cmp -s "$work/alone-640x480/Bront.ini" "$work/alone-800x600/Bront.ini"; then
  echo "exit_race: the two programs leave the same file; the test cannot tell them apart"
  exit 1
fi

good=0
bad=0
for ((i = 1; i <= runs; i++)); do
  d="$work/run"
  rm -rf "$d"
  prepare "$d"
  rm -f "$work/a" "$work/b"
  mkfifo "$work/a" "$work/b"
  exec 3<>"$work/a" 4<>"$work/b"
  program "$d" 640x480 <"$work/a" >"$work/outa" 2>&1 &
  pa=$!
  program "$d" 800x600 <"$work/b" >"$work/outb" 2>&1 &
  pb=$!
  # Both at their first prompt, then both told to exit at once.
  for _ in $(seq 400); do
    grep -q "Command:" "$work/outa" 2>/dev/null && grep -q "Command:" "$work/outb" 2>/dev/null && break
    sleep 0.01
  done
  printf 'exit\n' >&3; printf 'exit\n' >&4
  exec 3>&- 4>&-
  wait "$pa" "$pb"
  if cmp -s "$d/Bront.ini" "$work/alone-640x480/Bront.ini" ||
     cmp -s "$d/Bront.ini" "$work/alone-800x600/Bront.ini"; then
    good=$((good + 1))
  else
    bad=$((bad + 1))
    [ "$bad" -le 3 ] && { echo "run $i left:"; cat "$d/Bront.ini"; echo "--"; }
  fi
done
echo "exit_race: $good of $runs runs left one program's whole file, $bad did not"
[ "$bad" -eq 0 ]
