#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package.sh builds it; its name, version, files
# and fields are checked; lintian reports no errors; the menu entry and the AppStream metadata
# validate; apt-get installs it with its dependencies; the installed programs run; apt-get
# removes it again. Prints the package's size and Depends line.
#
#   package_test.sh SOURCE_DIR VERSION
# Exit status 77 (skipped) when packages cannot be installed here (not root, no sudo) or when a
# voxlet package is already installed (it is not this test's to replace).
set -euo pipefail
src=$1 version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-package.XXXXXX")
installed=0
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo -n"

remove_package() {
  [ "$installed" = 1 ] || return 0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 remove --purge -y -qq voxlet >/dev/null
  installed=0
}
cleanup() {
  remove_package || echo "could not remove the voxlet package" >&2
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "build"
deb=$(bash "$src/scripts/package.sh" | tail -n 1)
arch=$(dpkg --print-architecture)
[ "$deb" = "$src/build/release/voxlet_${version}_${arch}.deb" ] || fail "unexpected package path: $deb"
[ -f "$deb" ] || fail "no package at $deb"
echo "$deb: $(stat -c %s "$deb") bytes"
for field in Package Version Architecture Depends Recommends; do
  echo "$field: $(dpkg-deb -f "$deb" "$field")"
done
[ "$(dpkg-deb -f "$deb" Package)" = voxlet ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
# From dpkg-shlibdeps (the libraries the programs link) and the run-time pieces.
for dep in libc6 libqt6widgets6 libportaudio2 libcurl4 libcanberra0 qt6-qpa-plugins; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q "libcanberra-pulse" <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends lacks the sound backend"

step "contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/voxlet /usr/bin/voxlet-cli /usr/libexec/voxlet/voxlet-audio \
         /usr/share/voxlet/config.yaml /usr/share/voxlet/dictionary.yaml \
         /usr/share/applications/org.voxlet.Voxlet.desktop \
         /usr/share/icons/hicolor/scalable/apps/org.voxlet.Voxlet.svg \
         /usr/share/metainfo/org.voxlet.Voxlet.metainfo.xml \
         /usr/share/man/man1/voxlet.1.gz /usr/share/man/man1/voxlet-cli.1.gz \
         /usr/share/doc/voxlet/copyright /usr/share/doc/voxlet/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
dpkg-deb -x "$deb" "$work/root"
grep -q "version=\"$version\"" "$work/root/usr/share/metainfo/org.voxlet.Voxlet.metainfo.xml" ||
  fail "the metadata's release is not $version"
zcat "$work/root/usr/share/man/man1/voxlet.1.gz" | grep -q "Voxlet $version" || fail "the manual page's version"

step "lintian"
# lintian may leave its temporary databases (mldbm-*) behind: they go with the work folder.
TMPDIR="$work" lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian" || fail "lintian reports errors"

step "desktop-file-validate, appstreamcli"
desktop-file-validate "$work/root/usr/share/applications/org.voxlet.Voxlet.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.voxlet.Voxlet.metainfo.xml" || fail "appstreamcli"

step "install"
if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
  echo "SKIP: installing needs root or password-less sudo"; exit 77
fi
if dpkg-query -W -f='${Status}' voxlet 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: a voxlet package is installed on this machine already"; exit 77
fi
installed=1
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${Version}' voxlet)" = "$version" ] || fail "installed version"
[ "$(command -v voxlet)" = /usr/bin/voxlet ] || fail "voxlet is not /usr/bin/voxlet on PATH"

step "run"
home="$work/home"
mkdir -p "$home"
run() { env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@"; }
out=$(run voxlet --selfcheck 2>&1) || fail "voxlet --selfcheck: $out"
[ "$out" = "selfcheck ok" ] || fail "voxlet --selfcheck printed: $out"
cmp -s /usr/share/voxlet/config.yaml "$home/.config/Voxlet/config.yaml" || fail "the defaults were not copied"
out=$(run voxlet-cli --version) || fail "voxlet-cli --version"
[ "$out" = "voxlet-cli $version" ] || fail "voxlet-cli --version printed: $out"
out=$(run voxlet --version) && [ "$out" = "voxlet $version" ] || fail "voxlet --version printed: $out"
run voxlet --help | grep -q "Папка данных: $home/.config/Voxlet" || fail "voxlet --help does not name the data folder"
status=0; run voxlet --no-such-option 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "an unknown option ended with $status"
echo "voxlet --selfcheck, voxlet --version, voxlet-cli --version: ok"

step "remove"
remove_package
[ ! -e /usr/bin/voxlet ] && [ ! -e /usr/bin/voxlet-cli ] || fail "the programs are still there"
! dpkg-query -W -f='${Status}' voxlet 2>/dev/null | grep -q "install ok installed" || fail "the package is still installed"
echo PASS
