#!/usr/bin/env bash
# Runs a Windows program under wine inside a network namespace of its own
# (loopback up, and when KV_NAMESPACE_ADAPTER names one, an adapter of that
# name with an IPv4 address: one end of a veth pair whose other end is in
# the namespace too), with a wineserver of its own started inside it and
# ended afterwards. wine's sockets and its adapter list belong to the server, so
# a server started outside would put them outside the namespace. WINEPREFIX
# names a prefix that no other running test uses, made beforehand
# (wine_session.sh prepare), so that the program does not race wine's own
# making of a new prefix.
#
#   wine_in_namespace.sh <program> [arguments...]
set -euo pipefail
: "${WINEPREFIX:?}"
if [ "${KV_IN_OWN_NAMESPACE:-}" != 1 ]; then
  exec unshare --net env KV_IN_OWN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
if [ -n "${KV_NAMESPACE_ADAPTER:-}" ]; then
  ip link add "$KV_NAMESPACE_ADAPTER" type veth peer name "${KV_NAMESPACE_ADAPTER}p"
  ip addr add 10.88.0.1/24 dev "$KV_NAMESPACE_ADAPTER"
  ip link set "${KV_NAMESPACE_ADAPTER}p" up
  ip link set "$KV_NAMESPACE_ADAPTER" up
fi
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; /usr/lib/wine/wineserver -w 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 "$@"
