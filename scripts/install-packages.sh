#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet (as root).
# Installs nothing and says nothing when all are there, so callers can run it every time.
#   usage: scripts/install-packages.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installation des paquets manquants : ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Ces paquets manquent ; relancez en root (ou avec sudo)." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
