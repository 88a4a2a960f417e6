# Sourced by the CI scripts: ensure_packages NAME... installs, with apt-get,
# those of the Debian packages named that are not installed yet. Where it
# cannot (not root, or not Debian), it names them in one line instead: not
# being root it stops there, on another system it goes on and leaves the
# build to tell.
ensure_packages() {
  local missing=() p
  if ! command -v dpkg-query >/dev/null; then
    echo "$(basename "$0"): not a Debian system; this needs (Debian's names): $*"
    return 0
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "$(basename "$0"): installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
