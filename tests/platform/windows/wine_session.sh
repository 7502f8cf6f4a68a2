#!/usr/bin/env bash
# Wine for the Windows tests of a CTest run. "prepare" makes the wine prefix
# (WINEPREFIX) when it is new and leaves no server of it running; "start"
# prepares it and starts its server persistent, so the tests do not each pay
# for its start; "stop" ends it. KV_WINE and KV_WINESERVER name other
# programs in place of wine's (for the test of this script).
set -euo pipefail
wine=${KV_WINE:-/usr/lib/wine/wine64}
server=${KV_WINESERVER:-/usr/lib/wine/wineserver}
: "${WINEPREFIX:?}"
# Written once the prefix is made completely.
ready="$WINEPREFIX/.kv-prefix-ready"

# Wine's own daemons inherit the output of the commands that start them and
# would keep CTest waiting for it to close, so everything goes to a log,
# shown once they run on their own: when the start fails, and when it had to
# be retried.
open_log() {
  mkdir -p "$WINEPREFIX"
  log="$WINEPREFIX/session-start.log"
  : >"$log"
  retried=0
  trap 'status=$?; if [ "$status" -ne 0 ] || [ "$retried" -eq 1 ]; then cat "$log" >&2; fi' EXIT
}

# Waits until the prefix's server has ended, which it does a few seconds
# after its last program. One that does not end within two minutes is
# ended, and the wait fails: what its programs were doing is cut short.
wait_for_server() {
  if ! timeout 120 "$server" -w >>"$log" 2>&1; then
    echo "$0: the wine server did not end; ending it" >>"$log"
    "$server" -k >>"$log" 2>&1 || true
    "$server" -w >>"$log" 2>&1 || true
    return 1
  fi
}

# One attempt at making the prefix. wineboot returns while programs it
# started still work on the prefix; only when the server has ended is all
# of that done.
initialise() {
  local status=0 settled=yes
  echo "$0: wineboot --init in $WINEPREFIX" >>"$log"
  "$wine" wineboot --init </dev/null >>"$log" 2>&1 || status=$?
  wait_for_server || settled=no
  if [ "$status" -ne 0 ] || [ "$settled" = no ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "$0: the prefix was not made (wineboot --init: exit status $status; settled: $settled)" >>"$log"
    return 1
  fi
}

# The first start of a new prefix once failed where a second one passed
# (wineboot exited non-zero: "ShellExecuteEx failed"), so it gets a second
# attempt.
prepare() {
  if [ -f "$ready" ]; then
    return 0
  fi
  # Nothing of worth runs on a prefix not yet made: a server left behind by
  # an interrupted start would not end by itself.
  "$server" -k >>"$log" 2>&1 || true
  wait_for_server || true
  if ! initialise; then
    retried=1
    echo "$0: the prefix's first start failed; once more" >>"$log"
    initialise
  fi
  : >"$ready"
}

case "${1:-}" in
prepare)
  open_log
  prepare
  ;;
start)
  open_log
  prepare
  # Exit status 2: a server of this prefix is running already (one that a
  # wine program outside the run started lingers for a few seconds), and
  # serves as well.
  "$server" -p </dev/null >>"$log" 2>&1 || [ $? -eq 2 ]
  # The timer tests run as two programs that wine reports as different
  # Windows versions (wine's own default is Windows 7).
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\windows_timers_win7_test.exe' /v Version /d win7 /f >>"$log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\windows_timers_win10_test.exe' /v Version /d win10 /f >>"$log" 2>&1
  # wine has a wpcap.dll of its own and prefers it to any file of that
  # name; the capture-library tests load the project's fakes instead.
  for program in windows_packet_capture_test windows_code_page_test windows_code_page_utf8_test \
    windows_code_page_scenarios_test windows_code_page_scenarios_utf8_test; do
    for dll in wpcap packet; do
      "$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program.exe\\DllOverrides" \
        /v "$dll" /d native,builtin /f >>"$log" 2>&1
    done
  done
  ;;
stop)
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  ;;
*)
  echo "usage: $0 prepare|start|stop" >&2
  exit 2
  ;;
esac
