#!/usr/bin/env bash
# wine_session.sh's start against stand-ins for wine and its server that
# behave as wine did on brand-new prefixes: a first wineboot that fails, and
# a wineboot that returns while the prefix is still being made.
#
#   wine_session_test.sh <wine_session.sh>
set -uo pipefail
session=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-ins log every call in $work/calls. wineboot's behaviour per call
# comes from $work/wineboot.<n>: "fail" exits 1 as wine did, "late" returns
# at once and makes the prefix a second later, in the background, as
# wineboot's helpers do; anything else makes it at once. The server counts
# as running while $work/busy exists; "-w" waits for that.
mkdir -p "$work/bin"
cat >"$work/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
echo "wine $*" >>"$KV_TEST_WORK/calls"
case "$1" in
wineboot)
  n=$(($(cat "$KV_TEST_WORK/wineboots" 2>/dev/null || echo 0) + 1))
  echo "$n" >"$KV_TEST_WORK/wineboots"
  case "$(cat "$KV_TEST_WORK/wineboot.$n" 2>/dev/null)" in
  fail)
    echo "Application could not be started, or no application associated with the specified file."
    echo "ShellExecuteEx failed: File not found."
    exit 1
    ;;
  late)
    touch "$KV_TEST_WORK/busy"
    (sleep 1; touch "$WINEPREFIX/system.reg"; rm -f "$KV_TEST_WORK/busy") </dev/null >/dev/null 2>&1 &
    ;;
  *)
    touch "$WINEPREFIX/system.reg"
    ;;
  esac
  ;;
reg)
  # The registry is there only once the prefix is made.
  [ -f "$WINEPREFIX/system.reg" ] || { echo "reg: the registry is not ready"; exit 1; }
  ;;
esac
STANDIN
cat >"$work/bin/wineserver" <<'STANDIN'
#!/usr/bin/env bash
echo "wineserver $*" >>"$KV_TEST_WORK/calls"
if [ "$1" = -w ]; then
  while [ -f "$KV_TEST_WORK/busy" ]; do sleep 0.1; done
fi
[ "$1" = -p ] || [ "$1" = -w ]
STANDIN
chmod +x "$work/bin/wine" "$work/bin/wineserver"

# name | wineboot behaviours | expected exit status | texts the output must hold
cases=(
  "a first start that fails is retried|fail ok|0|ShellExecuteEx failed"
  "a start waits for the prefix to be made|late|0|"
  "two failed starts fail and show wine's output|fail fail|1|ShellExecuteEx failed: File not found."
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name behaviours expected text <<<"$entry"
  rm -rf "$work/prefix" "$work/calls" "$work/wineboots" "$work"/wineboot.* "$work/busy"
  n=0
  for behaviour in $behaviours; do
    n=$((n + 1))
    echo "$behaviour" >"$work/wineboot.$n"
  done
  output=$(KV_TEST_WORK="$work" KV_WINE="$work/bin/wine" KV_WINESERVER="$work/bin/wineserver" \
    WINEPREFIX="$work/prefix" timeout 60 "$session" start 2>&1)
  status=$?
  # Let a late wineboot finish before the next case.
  while [ -f "$work/busy" ]; do sleep 0.1; done
  problem=""
  if [ "$status" -ne "$expected" ]; then
    problem="exit status $status, expected $expected"
  elif [ -n "$text" ] && [[ "$output" != *"$text"* ]]; then
    problem="the output lacks \"$text\""
  elif [ "$expected" -eq 0 ] && ! grep -q '^wineserver -p' "$work/calls"; then
    problem="no persistent server was started"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAILED: $name: $problem"
    echo "--- output:"
    echo "$output"
    echo "--- calls:"
    cat "$work/calls" 2>/dev/null
  else
    echo "ok: $name"
  fi
done

# A prefix made once is not made again, nor is a server of it ended.
rm -rf "$work/prefix" "$work/wineboots" "$work"/wineboot.*
for run in first second; do
  rm -f "$work/calls"
  KV_TEST_WORK="$work" KV_WINE="$work/bin/wine" KV_WINESERVER="$work/bin/wineserver" \
    WINEPREFIX="$work/prefix" "$session" start >/dev/null 2>&1
done
if grep -q -e '^wine wineboot' -e '^wineserver -k' "$work/calls"; then
  failures=$((failures + 1))
  echo "FAILED: a made prefix was touched again:"
  cat "$work/calls"
else
  echo "ok: a made prefix is kept"
fi
exit $((failures > 0))
