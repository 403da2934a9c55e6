#!/usr/bin/env bash
# Compiles the macOS sources with clang as Objective-C++ (-fsyntax-only) against the project's own
# declaration stubs of the Apple APIs (tests/macos/sdk), so that a typo, a call that does not
# match the documented declarations or a C++ error in macOS code fails on any machine. Warnings
# are shown but do not fail the check: the stubs only approximate the SDK's exact types.
#
#   syntax_check.sh check  ROOT INCLUDES DEFINES            every *_mac.mm / *_mac.cpp under ROOT/murmel
#   syntax_check.sh faults ROOT INCLUDES DEFINES FILE...     each FILE must be rejected with the clang
#                                                             error its "// expect: TEXT" line names
#
# INCLUDES and DEFINES are '|'-separated lists.
set -euo pipefail
mode="$1" root="$2" includes="$3" defines="$4"
shift 4
clang="${CLANG:-clang++}"
command -v "$clang" >/dev/null || { echo "syntax check: $clang not found (scripts/install-deps.sh installs clang)" >&2; exit 2; }

flags=(-fsyntax-only -x objective-c++ -std=c++20 -fobjc-runtime=macosx-13.0 -fobjc-arc -fblocks
       -Wall -Wextra -Wpedantic -Wconversion -Wno-gnu-zero-variadic-macro-arguments
       -isystem "$root/tests/macos/sdk" -I "$root"
       # Qt's own headers, with the macOS-only members (QMenu::toNSMenu, ...) switched on.
       -DQ_OS_MACOS)
IFS='|' read -r -a inc_list <<<"$includes"
declare -A seen=()
for d in "${inc_list[@]}"; do
  # The compiler's own folders stay where the compiler puts them (#include_next needs the order).
  case "$d" in ""|/usr/include|/usr/local/include|/usr/include/*-linux-gnu) continue ;; esac
  [ -n "${seen[$d]:-}" ] && continue
  seen[$d]=1
  flags+=(-isystem "$d")
done
IFS='|' read -r -a def_list <<<"$defines"
for d in "${def_list[@]}"; do [ -n "$d" ] && flags+=("-D$d"); done

case "$mode" in
  check)
    mapfile -t files < <(find "$root/murmel" \( -name '*_mac.mm' -o -name '*_mac.cpp' \) | sort)
    if [ ${#files[@]} -eq 0 ]; then echo "syntax check: no macOS sources found under $root/murmel" >&2; exit 1; fi
    failed=0
    for f in "${files[@]}"; do
      if "$clang" "${flags[@]}" "$f"; then echo "ok      ${f#$root/}"; else echo "FAILED  ${f#$root/}"; failed=1; fi
    done
    echo "syntax check: ${#files[@]} macOS source files"
    exit $failed
    ;;
  faults)
    [ $# -gt 0 ] || { echo "syntax check: no fault fixtures given" >&2; exit 1; }
    failed=0
    for f in "$@"; do
      expect=$(sed -n 's|^// expect: ||p' "$f" | head -n1)
      if [ -z "$expect" ]; then echo "BROKEN      ${f#$root/}: no '// expect:' line"; failed=1; continue; fi
      if out=$("$clang" "${flags[@]}" "$f" 2>&1); then
        echo "NOT CAUGHT  ${f#$root/}"; failed=1
      elif grep "error:" <<<"$out" | grep -qF -- "$expect"; then
        echo "caught      ${f#$root/}: $expect"
      else
        echo "WRONG ERROR ${f#$root/}: expected \"$expect\", got:"; grep "error:" <<<"$out" | head -n3; failed=1
      fi
    done
    exit $failed
    ;;
  *) echo "usage: $0 check|faults ROOT INCLUDES DEFINES [FILE...]" >&2; exit 2 ;;
esac
