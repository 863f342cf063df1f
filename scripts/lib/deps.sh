# Installs missing Debian packages when run as root; otherwise names them and stops
# (with sudo in the command shown only where sudo exists).
# Sourced by the scripts beside it.

kelvo_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
  done
}

kelvo_require_packages() {
  local missing
  missing=$(kelvo_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: $(echo $missing)"
    if [ -z "${KELVO_APT_UPDATED:-}" ]; then
      apt-get update -qq
      export KELVO_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
  else
    echo "Missing Debian packages; install them with:" >&2
    if command -v sudo >/dev/null 2>&1; then
      echo "  sudo apt-get install $(echo $missing)" >&2
    else
      echo "  as root: apt-get install $(echo $missing)" >&2
    fi
    exit 1
  fi
}
