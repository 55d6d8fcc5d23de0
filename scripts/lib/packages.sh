# ensure_packages PKG...: installs the Debian packages that are missing, as
# root or through sudo. A package that an installed one provides counts as
# there (npm, which another build of nodejs may bring along).
ensure_packages() {
  local missing=()
  local p provided
  provided=$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null | sed -n 's/^install ok installed|//p' | tr ',' '\n' |
    sed 's/^ *//; s/ .*//')
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
    grep -qxF "$p" <<< "$provided" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  with_package_lock $sudo apt-get update -qq
  with_package_lock $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# with_package_lock CMD...: runs an apt-get or dpkg command; while another
# one holds Debian's package locks (an install in another shell,
# unattended-upgrades), waits for it, up to 20 minutes, instead of failing.
# apt-get's own DPkg::Lock::Timeout waits for dpkg's lock only, not for the
# package lists' or the archives'. The command's output is shown when it
# fails.
with_package_lock() {
  local waited=0 out status
  while true; do
    out=$("$@" 2>&1) && return 0
    status=$?
    if ! grep -q -e 'Could not get lock' -e 'locked by another process' <<< "$out" || [ "$waited" -ge 1200 ]; then
      printf '%s\n' "$out" >&2
      return "$status"
    fi
    [ "$waited" -gt 0 ] || echo "waiting for the package manager that holds the lock: $(grep -m1 'lock' <<< "$out")" >&2
    sleep 5
    waited=$((waited + 5))
  done
}
