#!/usr/bin/env bash
# Packages: builds the .deb (the preset "release", with the flags that
# dpkg-buildflags gives a Debian package), checks it with lintian, which
# must report no error and no warning, installs it, checks the manual page,
# the copyright file, the changelog and that the installed program converts
# the sample guide, removes it again; then builds the .zip with ng2orv.exe
# from the Windows cross build (the preset "windows-release"). Installs
# what is missing first. Run as root (dpkg -i).
#
#   bash .ci/package.sh       (build directories: build-pkg, build-win-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deb_build=${NG2ORV_PKG_BUILD:-build-pkg}
zip_build=${NG2ORV_WIN_PKG_BUILD:-build-win-pkg}

# cmake and dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) for the .deb,
# lintian to check it, man-db for man -w, g++-mingw-w64-x86-64-posix for
# the .exe.
packages=(cmake g++ dpkg-dev lintian man-db g++-mingw-w64-x86-64-posix)
source .ci/packages.sh
ensure_packages "${packages[@]}"

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# The manual page must format without a warning.
warnings=$(groff -man -ww -z man/ng2orv.1 2>&1)
[ -z "$warnings" ] || fail "man/ng2orv.1: $warnings"

# --- The .deb -----------------------------------------------------------
# Hardened as Debian builds its packages: stack protector, fortified
# functions, read-only relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset release -B "$deb_build" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$deb_build" -j "$(nproc)"
rm -rf "$deb_build/packages"
(cd "$deb_build" && cpack -G DEB)
deb=$(ls "$deb_build"/packages/ng2orv_*.deb)
echo "package.sh: built $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Debian's own check of the package: informational tags are shown, an error
# or a warning fails the run. One informational tag is overridden, in the
# package itself with its reason (cmake/lintian-overrides):
# hardening-no-fortify-functions, which cannot see fortified calls that
# the compiler has inlined.
lintian --display-info --tag-display-limit 0 --fail-on error,warning "$deb" ||
  fail "lintian reports errors or warnings for $deb"
echo "package.sh: lintian reports no error and no warning"

if dpkg-query -W ng2orv >/dev/null 2>&1; then
  fail "a package ng2orv is installed already; remove it first"
fi
scratch=$(mktemp -d)
cleanup() {
  dpkg -r ng2orv >/dev/null 2>&1 || true
  rm -rf "$scratch" "$scratch-wine"
}
trap cleanup EXIT
dpkg -i "$deb"

# The manual page is where man looks, compressed, and it shows.
page=$(man -w ng2orv)
[ "$page" = /usr/share/man/man1/ng2orv.1.gz ] || fail "man -w ng2orv gave '$page'"
zcat "$page" | cmp - man/ng2orv.1 || fail "$page is not man/ng2orv.1"
MANWIDTH=80 man ng2orv 2>/dev/null | grep 'ng2orv - convert a Norton Guides help database' ||
  fail "man ng2orv does not show the page"

# The copyright file carries the licence; the changelog is CHANGELOG.md's.
doc=/usr/share/doc/ng2orv
grep -qx 'License: Expat' "$doc/copyright" || fail "$doc/copyright names no licence"
grep -qF 'Permission is hereby granted, free of charge' "$doc/copyright" ||
  fail "$doc/copyright does not carry the licence's text"
version=$(dpkg-parsechangelog -l "$doc/changelog.gz" -S Version)
[ "$version" = "$(dpkg-query -W -f='${Version}' ng2orv)" ] ||
  fail "$doc/changelog.gz is of version '$version', not of the package's"

# The installed program converts the sample, byte for byte.
[ "$(command -v ng2orv)" = /usr/bin/ng2orv ] || fail "ng2orv is not /usr/bin/ng2orv"
(
  cd "$scratch"
  cp "$root/sample/sample.ng" .
  status=0
  /usr/bin/ng2orv sample >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 0 ] || fail "/usr/bin/ng2orv sample exited with $status"
  for f in sample sample.bat stdout.txt stderr.txt; do
    cmp "$f" "$root/sample/expected/$f" || fail "$f differs from sample/expected/$f"
  done
  [ "$(ls -A | sort | tr '\n' ' ')" = "sample sample.bat sample.ng stderr.txt stdout.txt " ] ||
    fail "unexpected files: $(ls -A)"
)
echo "package.sh: the installed ng2orv converts the sample"

dpkg -r ng2orv
[ ! -e /usr/bin/ng2orv ] && [ ! -e /usr/share/man/man1/ng2orv.1.gz ] && [ ! -e "$doc" ] ||
  fail "dpkg -r ng2orv left files behind"
echo "package.sh: installed, checked and removed $deb"

# --- The .zip -----------------------------------------------------------
cmake --preset windows-release -B "$zip_build"
cmake --build "$zip_build" -j "$(nproc)"
rm -rf "$zip_build/packages"
(cd "$zip_build" && cpack -G ZIP)
zip=$(cd "$zip_build"/packages && echo "$PWD"/ng2orv-*-win64.zip)
top=$(basename "$zip" .zip)
listing=$(cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "$top/CHANGELOG.md $top/LICENSE $top/README.md $top/ng2orv.exe " ] ||
  fail "$zip holds: $listing"

# Where wine is at hand (.ci/windows.sh installs it), the packed .exe
# converts the sample too.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -n "$wine" ]; then
  (
    cd "$scratch"
    rm -rf ./*
    cmake -E tar xf "$zip"
    cp "$root/sample/sample.ng" .
    export WINEPREFIX=$scratch-wine WINEDEBUG=-all
    # The first run makes the wine prefix, with messages of wine's own.
    "$wine" "$top/ng2orv.exe" --version >/dev/null 2>&1
    status=0
    "$wine" "$top/ng2orv.exe" sample >stdout.txt 2>stderr.txt || status=$?
    [ "$status" -eq 0 ] || fail "ng2orv.exe sample exited with $status under wine"
    for f in sample sample.bat stdout.txt stderr.txt; do
      cmp "$f" "$root/sample/expected/$f" || fail "$f differs from sample/expected/$f (wine)"
    done
  )
  echo "package.sh: the packed ng2orv.exe converts the sample under wine"
else
  echo "package.sh: no wine here; the packed ng2orv.exe was not run"
fi
echo "package.sh: built $zip"
