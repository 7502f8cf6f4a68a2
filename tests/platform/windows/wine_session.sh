#!/usr/bin/env bash
# One wineserver for the Windows tests of a CTest run: "start" makes the wine
# prefix (WINEPREFIX) when it is new and starts the server persistent, so the
# tests do not each pay for its start; "stop" ends it.
set -euo pipefail
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
: "${WINEPREFIX:?}"

case "${1:-}" in
start)
  mkdir -p "$WINEPREFIX"
  # Wine's own daemons inherit the output of the commands that start them
  # and would keep CTest waiting for it to close, so everything goes to a
  # log, shown when the start fails.
  log="$WINEPREFIX/session-start.log"
  : >"$log"
  trap 'status=$?; [ "$status" -eq 0 ] || cat "$log" >&2' EXIT
  # Exit status 2: a server of this prefix is running already (one that a
  # wine program outside the run started lingers for a few seconds), and
  # serves as well.
  "$server" -p </dev/null >>"$log" 2>&1 || [ $? -eq 2 ]
  "$wine" wineboot -i >>"$log" 2>&1
  # The timer tests run as two programs that wine reports as different
  # Windows versions (wine's own default is Windows 7).
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\windows_timers_win7_test.exe' /v Version /d win7 /f >>"$log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\windows_timers_win10_test.exe' /v Version /d win10 /f >>"$log" 2>&1
  # wine has a wpcap.dll of its own and prefers it to any file of that
  # name; the capture-library tests load the project's fakes instead.
  for dll in wpcap packet; do
    "$wine" reg add 'HKCU\Software\Wine\AppDefaults\windows_packet_capture_test.exe\DllOverrides' \
      /v "$dll" /d native,builtin /f >>"$log" 2>&1
  done
  ;;
stop)
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
