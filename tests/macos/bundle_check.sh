#!/usr/bin/env bash
# Configures a stand-in project for macOS (CMAKE_SYSTEM_NAME=Darwin, nothing is compiled) with the
# real cmake/VoxletApple.cmake, Info.plist template and shipped defaults, and checks the bundle
# the build would make: Voxlet.app/Contents/MacOS/Voxlet with voxlet-cli beside it, the defaults
# in Contents/Resources, the Info.plist keys, every framework linked once, the signing step.
#   bundle_check.sh ROOT CMAKE CLANG_C CLANG_CXX
set -euo pipefail
root="$1" cmake="$2" cc="$3" cxx="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "bundle check: $*" >&2; exit 1; }

"$cmake" -S "$root/tests/macos/bundle_fixture" -B "$work" -G "Unix Makefiles" -DVOXLET_ROOT="$root" \
  -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_OSX_SYSROOT=/ -DCMAKE_INSTALL_NAME_TOOL=/bin/true \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_OBJCXX_COMPILER="$cxx" >"$work.log" 2>&1 \
  || { cat "$work.log"; rm -f "$work.log"; fail "configuring for macOS failed"; }
rm -f "$work.log"

app="$work/sub/Voxlet.app"
plist="$app/Contents/Info.plist"
[ -f "$plist" ] || fail "no Info.plist in Voxlet.app"
value() { grep -A1 "<key>$1</key>" "$plist" | tail -n1 | sed -E 's/^[[:space:]]*//'; }
[ "$(value CFBundleExecutable)" = "<string>Voxlet</string>" ] || fail "CFBundleExecutable is $(value CFBundleExecutable)"
[ "$(value LSUIElement)" = "<true/>" ] || fail "LSUIElement is not true"
value CFBundleIdentifier | grep -Eq '<string>[A-Za-z0-9.-]+\.[A-Za-z0-9.-]+</string>' || fail "no bundle identifier"
value NSMicrophoneUsageDescription | grep -q 'микрофон' || fail "no Russian microphone usage text"
grep -q '\${' "$plist" && fail "unexpanded variable in Info.plist"

link="$work/sub/CMakeFiles/voxlet.dir/link.txt"
grep -q -- "-o Voxlet.app/Contents/MacOS/Voxlet " "$link" || fail "executable is not Voxlet.app/Contents/MacOS/Voxlet"
grep -q -- "-o Voxlet.app/Contents/MacOS/voxlet-cli" "$work/sub/CMakeFiles/voxlet-cli.dir/link.txt" \
  || fail "voxlet-cli is not beside the executable"
for fw in CoreFoundation ApplicationServices Carbon AppKit QuartzCore UserNotifications ServiceManagement; do
  n=$(grep -o -- "-framework $fw\b" "$link" | wc -l)
  [ "$n" -eq 1 ] || fail "framework $fw linked $n times"
done
for f in config.yaml dictionary.yaml; do
  grep -q "Voxlet.app/Contents/Resources/$f:" "$work/sub/CMakeFiles/voxlet.dir/build.make" \
    || fail "$f is not copied to Contents/Resources"
done
sign="$work/CMakeFiles/voxlet_bundle_sign.dir/build.make"
grep -q "codesign --force --sign - .*/Voxlet.app/Contents/MacOS/voxlet-cli" "$sign" || fail "voxlet-cli is not signed"
grep -q "codesign --force --sign - .*/sub/Voxlet.app$" "$sign" || fail "the bundle is not signed"
echo "bundle check: Voxlet.app layout, Info.plist, frameworks and signing as expected"
