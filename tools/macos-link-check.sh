#!/usr/bin/env bash
# Links the driver built by tools/macos-compile-check.sh (its libraries and main's object) with
# ld64.lld against a macOS SDK's .tbd stubs, for arm64 (macOS 14) and x86_64 (macOS 13), and
# lists every symbol the link leaves undefined, by where it would come from:
#   - the SDK's frameworks and libobjc: nothing may be left; a symbol the stubs do not export
#     (a misspelt or withdrawn call, a framework not linked) fails the check;
#   - libSystem and libc++ (not in the stubs): listed, by count;
#   - the other libraries (ICU, libpng, zlib, ISA-L, libdeflate): listed, by library.
#
#   tools/macos-link-check.sh <sysroot>
#
# <sysroot> is the one the compile check used (usr/include, usr/lib, System/Library/Frameworks);
# the compile check must have run first (same BUILD_ROOT). Nothing of the SDK goes into the
# repository; the stubs are linked from a folder beside the build.
# Environment: DORVEX_MACOS_TARGETS and BUILD_ROOT as for the compile check; LD64 the linker.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/System/Library/Frameworks" ]; then
  echo "usage: $0 <sysroot with usr/lib and System/Library/Frameworks>" >&2
  exit 2
fi
sysroot=$(cd "$1" && pwd)
build_root=${BUILD_ROOT:-${TMPDIR:-/tmp}/dorvex-macos-check}
targets=${DORVEX_MACOS_TARGETS:-arm64-apple-macos14 x86_64-apple-macos13}
ld64=${LD64:-$(command -v ld64.lld || command -v ld64.lld-14 || true)}
if [ -z "$ld64" ]; then
  echo "ld64.lld not found (Debian package lld)" >&2
  exit 2
fi

# The frameworks the macOS binding links (platform/macos/Binding.cmake), and libobjc.
frameworks=(ApplicationServices CoreGraphics AppKit CoreFoundation CoreServices Foundation)
weak_frameworks=(ScreenCaptureKit)

# A library root where each stub sits where its install name points (the SDK snapshot keeps a
# framework's "Versions/Current" only, while install names say "Versions/A" or "C"), so that
# the re-exports of one stub find the others.
stubs=$build_root/link-stubs
rm -rf "$stubs"
mkdir -p "$stubs/usr"
ln -s "$sysroot/usr/lib" "$stubs/usr/lib"
(cd "$sysroot" && find -L System/Library/Frameworks -name '*.tbd') | while read -r stub; do
  install_name=$(sed -n "s/^install-name: *'\{0,1\}\([^']*\)'\{0,1\} *$/\1/p" "$sysroot/$stub" | head -1)
  for path in "$stub" "${install_name#/}.tbd"; do
    [ "$path" = ".tbd" ] && continue
    mkdir -p "$stubs/$(dirname "$path")"
    ln -sf "$sysroot/$stub" "$stubs/$path"
  done
done

# libSystem's exports are mostly the C library's: a name the host's C library exports, or one
# of Darwin's own below, counts as libSystem's.
host_libc=$build_root/host-libc-symbols
for library in /lib/*-linux-gnu/libc.so.6 /lib/*-linux-gnu/libm.so.6; do
  [ -e "$library" ] && nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//'
done | sort -u >"$host_libc"
darwin_libsystem='^_(_?_?stack_chk_(fail|guard)|__error|__stderrp|__stdoutp|__stdinp|proc_pidpath|dispatch_.*|_?NSConcrete.*Block|_?Block_.*|os_.*|mach_.*|_?dyld_.*|arc4random.*|uuid_.*|_?_?bzero|sysctl.*|kevent.*|kqueue|_darwin_.*|_maskrune|_tolower|_toupper|_DefaultRuneLocale|_NSGetEnviron|_NSGetExecutablePath|clock_gettime_nsec_np|strl(cpy|cat)|_strl(cpy|cat)_chk|_.*_chk|posix_spawn.*|pthread_.*|_?_?tlv_bootstrap|_?_?availability_version_check|_?_?isPlatformVersionAtLeast|_?_?isOSVersionAtLeast|_?_?chkstk_darwin|_?_?memset_pattern.*)$'

classify() {
  local symbol=$1
  case "$symbol" in
    __Z*St3__1* | __Z*NSt* | __Z*NKSt* | __ZT[ISV]St* | __ZT[ISV]N10__cxxabiv1* | __Znw* | __Zna* \
      | __Zdl* | __Zda* | ___cxa_* | ___dynamic_cast | ___gxx_personality_v0 | __Unwind_* \
      | __ZNKSt* | __ZSt*)
      echo "libc++"; return ;;
    *icu_[0-9]* | _u_*_[0-9][0-9] | _u[a-z]*_*_[0-9][0-9]) echo "ICU"; return ;;
    _png_*) echo "libpng"; return ;;
    _deflate* | _inflate* | _crc32* | _adler32* | _compress* | _uncompress* | _zlibVersion | _zError | _gz*)
      echo "zlib"; return ;;
    _isal_*) echo "ISA-L"; return ;;
    _libdeflate_*) echo "libdeflate"; return ;;
    dyld_stub_binder) echo "libSystem"; return ;; # the linker's own reference
  esac
  # Darwin's variants of a C function ("realpath$DARWIN_EXTSN") are the function.
  local plain=${symbol%%\$*}
  if [[ "$plain" =~ $darwin_libsystem ]] || grep -qxF -- "${plain#_}" "$host_libc"; then
    echo "libSystem"; return
  fi
  echo "SDK"
}

failed=()
for target in $targets; do
  arch=${target%%-*}
  minimum=${target##*macos}
  case "$minimum" in *.*) ;; *) minimum=$minimum.0 ;; esac
  build=$build_root/$target
  main_object=$build/CMakeFiles/dorvex.dir/Dorvex/main.cpp.o
  echo "== $target"
  if [ ! -f "$main_object" ]; then
    echo "   no objects in $build: run tools/macos-compile-check.sh first (same BUILD_ROOT)"
    failed+=("$target")
    continue
  fi
  mapfile -t archives < <(find "$build" -maxdepth 1 -name 'lib*.a' | sort)
  link_args=(-arch "$arch" -platform_version macos "$minimum" "$minimum" -syslibroot "$stubs"
    -o "$build/dorvex-link-check" -flat_namespace -undefined warning "$main_object" "${archives[@]}" -lobjc)
  for framework in "${frameworks[@]}"; do link_args+=(-framework "$framework"); done
  for framework in "${weak_frameworks[@]}"; do
    [ -d "$sysroot/System/Library/Frameworks/$framework.framework" ] && link_args+=(-weak_framework "$framework")
  done
  log=$build_root/$target-link.log
  link_failed=0
  status=0
  "$ld64" "${link_args[@]}" >"$log" 2>&1 || status=$?
  mapfile -t undefined < <(sed -n 's/.*undefined symbol: \(.*\)$/\1/p' "$log" | sort -u)
  other=$(grep -v -e 'undefined symbol' -e '^>>>' -e '^[[:space:]]*$' "$log" || true)
  if [ "$status" -ne 0 ] || [ -n "$other" ]; then
    echo "   the linker stopped or warned beyond undefined symbols (exit $status):"
    printf '%s\n' "$other" | sed 's/^/   /' | head -20
    link_failed=1
  fi
  declare -A groups=()
  for symbol in "${undefined[@]}"; do
    group=$(classify "$symbol")
    groups[$group]+="$symbol "
  done
  echo "   linked against the SDK's stubs: ${#archives[@]} libraries and main's object, ${#undefined[@]} symbols left to other libraries"
  for group in libSystem libc++ ICU libpng zlib ISA-L libdeflate; do
    read -r -a names <<<"${groups[$group]:-}"
    [ ${#names[@]} -eq 0 ] && continue
    if [ "$group" = libSystem ] || [ "$group" = "libc++" ]; then
      echo "   $group: ${#names[@]} symbols"
    else
      echo "   $group: ${#names[@]} symbols: ${names[*]}"
    fi
  done
  read -r -a missing <<<"${groups[SDK]:-}"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "   NOT EXPORTED by any stub (${#missing[@]}):"
    printf '     %s\n' "${missing[@]}"
    link_failed=1
  else
    echo "   every framework and libobjc symbol is exported by the SDK's stubs"
  fi
  unset groups
  ((link_failed)) && failed+=("$target")
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]} (logs in $build_root)"
  exit 1
fi
echo "OK: $targets"
