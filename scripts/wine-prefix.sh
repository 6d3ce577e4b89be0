# Sourced by the scripts that run the Windows programs: a fresh Wine prefix in a scratch folder
# ($scratch), removed with the prefix's own server when the script exits.
#   source scripts/wine-prefix.sh NAME     (the scratch folder is ${TMPDIR:-/tmp}/NAME.XXXXXX)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home" WINEDEBUG=-all
# No Mono or Gecko prompt, no sound drivers.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
mkdir -p "$HOME"
cleanup() {
    # Only the server of this prefix.
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
