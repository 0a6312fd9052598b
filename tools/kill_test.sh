#!/bin/bash
# Kills `koral-cli adjust --out DIR` at random moments of its writing, 20 times,
# on a generated network of 10 000 points. After each kill DIR must hold
# exactly the old set of files or exactly the new one, its manifest listing
# what is there; the next run, left to finish, must write the new set and
# leave no temporary behind (staging folders, file temporaries, table
# reservations).
#
# usage: tools/kill_test.sh [BUILD_DIR] [KILLS]    (defaults: build, 20)
# Exit code 0 when every check held, 1 otherwise.

set -u
BUILD=${1:-build}
KILLS=${2:-20}
CLI=$BUILD/app/koral-cli
NETGEN=$BUILD/tools/koral-netgen
for program in "$CLI" "$NETGEN"; do
  [ -x "$program" ] || { echo "missing $program (build koral-cli and koral-netgen)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$NETGEN" --points 10000 --seed 1 -o "$WORK/net.vct" > /dev/null || exit 1
OUT=$WORK/out

# One hash over every file's name and contents.
fingerprint() {
  (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) | sha256sum |
    cut -d' ' -f1
}
# Whether the manifest lists exactly the files there are.
manifest_holds() {
  local listed present
  listed=$(tail -n +2 "$OUT/.koral-output" | tr -d '\r' | LC_ALL=C sort)
  present=$(cd "$OUT" && find . -type f ! -name .koral-output | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$present" ]
}
# What a run may leave beside or inside the folders it writes.
temporaries() {
  find "$WORK" \( -name '.out.koral-*.set' -o -name '*.koral-*.tmp' -o -name '~*.TMP' \) \
    -print | sed "s|^$WORK/||"
}
# The two sets differ in every table and log: UTF-8 and GBK.
options() { [ "$1" = utf8 ] && echo "--encoding utf8" || echo "--encoding gbk"; }
other() { [ "$1" = utf8 ] && echo gbk || echo utf8; }
now() { date +%s.%N; }

declare -A SET
for kind in utf8 gbk; do
  "$CLI" adjust "$WORK/net.KRL" --out "$OUT" $(options $kind) > /dev/null 2>&1 ||
    { echo "the $kind run failed" >&2; exit 1; }
  SET[$kind]=$(fingerprint "$OUT")
done
current=gbk

# The run without --out computes; with it, it also writes (each the fastest
# of three). The kills fall between the end of the computing and a little
# after the end of the writing.
fastest() {
  local best="" start took
  for _ in 1 2 3; do
    start=$(now); "$@" > /dev/null 2>&1; took=$(echo "$(now) - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
  done
  echo "$best"
}
computing=$(fastest "$CLI" adjust "$WORK/net.KRL")
whole=$(fastest "$CLI" adjust "$WORK/net.KRL" --out "$OUT" $(options utf8))
current=utf8
printf 'network: 10000 points; run %.2f s, of which writing %.2f s\n' "$whole" \
  "$(echo "$whole - $computing" | bc)"

failures=0 old=0 new=0 finished=0
fail() { echo "  FAILED: $*"; failures=$((failures + 1)); }
for ((i = 1; i <= KILLS; i++)); do
  target=$(other $current)
  delay=$(echo "scale=3; $computing * 0.9 + ($whole * 1.05 - $computing * 0.9) * $RANDOM / 32767" | bc)
  "$CLI" adjust "$WORK/net.KRL" --out "$OUT" $(options $target) > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL $pid 2> /dev/null
  wait $pid 2> /dev/null
  status=$?
  found=$(fingerprint "$OUT")
  if [ "$found" = "${SET[$current]}" ]; then
    holds="the old set"; old=$((old + 1))
  elif [ "$found" = "${SET[$target]}" ]; then
    holds="the new set"; new=$((new + 1)); current=$target
  else
    holds="neither set"
  fi
  [ $status -eq 137 ] && ended="killed" || { ended="had finished (exit $status)"; finished=$((finished + 1)); }
  left=$(temporaries | wc -l)
  printf 'kill %2d at %5.3f s: %s; folder holds %s; temporaries left: %d\n' "$i" "$delay" "$ended" \
    "$holds" "$left"
  [ "$holds" = "neither set" ] && fail "the folder holds a mix"
  manifest_holds || fail "the manifest does not list the folder's files"

  # The next run goes to its end: the other set, nothing left behind.
  target=$(other $current)
  "$CLI" adjust "$WORK/net.KRL" --out "$OUT" $(options $target) > /dev/null 2>&1 ||
    fail "the run after the kill failed"
  [ "$(fingerprint "$OUT")" = "${SET[$target]}" ] || fail "the run after the kill wrote another set"
  current=$target
  rest=$(temporaries)
  [ -z "$rest" ] || fail "left behind by the run after the kill: $rest"
done

echo "kills: $KILLS; folder held the old set $old times, the new set $new times;" \
  "$finished runs had finished before their kill; failures: $failures"
[ $failures -eq 0 ]
