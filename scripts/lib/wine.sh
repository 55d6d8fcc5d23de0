# Wine for the Windows leg: quiet, in a prefix of its own in a temporary
# folder, with one persistent wineserver for the whole run, so that the many
# short test programs do not each start a server.
#
#   wine_start   sets WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES; boots the prefix
#   wine_stop    ends the wineserver and removes the prefix (safe to repeat)

# ensure_i386: lets apt install 32-bit (i386) packages such as wine32.
ensure_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "adding the i386 architecture"
  with_package_lock $sudo dpkg --add-architecture i386
  # ensure_packages runs apt-get update before it installs anything
}

wine_start() {
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and wine would offer to install them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win32
  ASTRADA_WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/astrada-wine.XXXXXX")
  export WINEPREFIX=$ASTRADA_WINEPREFIX
  # Its standard streams go nowhere: a server that inherits a pipe keeps the
  # pipe open, and whoever reads the pipe then waits for the server to end.
  wineserver -p </dev/null >/dev/null 2>&1
  if ! wineboot -i >/dev/null 2>&1; then
    echo "wineboot failed in $WINEPREFIX" >&2
    return 1
  fi
}

wine_stop() {
  [ -n "${ASTRADA_WINEPREFIX:-}" ] || return 0
  WINEPREFIX=$ASTRADA_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  rm -rf "$ASTRADA_WINEPREFIX"
  ASTRADA_WINEPREFIX=
}
