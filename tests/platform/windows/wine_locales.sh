#!/usr/bin/env bash
# Makes sure the locales named on the command line exist on this machine:
# wine takes a program's ANSI code page from its locale (LC_ALL), so the
# tests that run in code pages 1251 and 932 need ru_RU.UTF-8 and
# ja_JP.UTF-8 (936, 949 and 950: zh_CN, ko_KR and zh_TW). A missing locale is generated (localedef, with the sources
# of Debian's "locales" package) when running as root; otherwise it is
# reported, and the tests that need it skip, or fail under CI (CI=true),
# where the machine is set up to run everything.
#
#   wine_locales.sh fr_FR.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8
set -uo pipefail
missing=0
for locale in "$@"; do
  language=${locale%%.*}
  charset=${locale#*.}
  # locale -a writes the charset in lower case without dashes ("utf8").
  listed="$language.$(echo "$charset" | tr 'A-Z' 'a-z' | tr -d -)"
  if locale -a 2>/dev/null | grep -qx -e "$listed" -e "$locale"; then
    continue
  fi
  if [ "$(id -u)" -eq 0 ] && localedef -i "$language" -f "$charset" "$locale" 2>&1; then
    echo "generated $locale"
    continue
  fi
  echo "$0: the locale $locale is missing and cannot be generated here" >&2
  missing=1
done
if [ "$missing" -ne 0 ] && [ "${CI:-}" = true ]; then
  exit 1
fi
exit 0
