#!/usr/bin/env bash
# installed_tree_test.sh install|package BUILD_DIR CONSUMER_SOURCE BUILD_RENDERER [FREI0R_MODULE]
# Puts the build's installed tree into a fresh folder (cmake --install, or
# cpack's Debian package unpacked with dpkg -x), moves it, and checks that
# its renderer renders example 1 as the build tree's does, that it loads the
# plug-in installed beside it (never the build tree's), and that a program
# built on the installed host library (CMake package and pkg-config) runs.
# FREI0R_MODULE, when given, is the frei0r module's place below the prefix.
set -euo pipefail
how=$1 build=$2 consumer=$3 build_renderer=$4 frei0r_module=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_tree_test: $*" >&2; exit 1; }

case $how in
  install) cmake --install "$build" --prefix "$work/put/usr" >/dev/null ;;
  package)
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack failed"
    deb=$(ls "$work"/deb/*.deb)
    # Read whole first: grep -q closing the pipe early would fail dpkg-deb
    # under pipefail.
    info=$(dpkg-deb --info "$deb")
    grep -q "Depends:.*python3-cairo" <<<"$info" || fail "the package does not depend on python3-cairo"
    grep -q "Depends:.*libpangocairo" <<<"$info" || fail "the package does not depend on libpangocairo"
    dpkg -x "$deb" "$work/put" ;;
  *) fail "unknown way '$how'" ;;
esac
mv "$work/put" "$work/moved"   # nothing may point into where it was put
root=$work/moved/usr
if [[ -n $frei0r_module && ! -f $root/$frei0r_module ]]; then
  fail "the frei0r module is not installed at $frei0r_module"
fi

# The console (off here) would show each tree's own script path.
for renderer in "$build_renderer" "$root/bin/varnu-render"; do
  out=$work/out-$(basename "$(dirname "$renderer")")
  (cd "$work" && "$renderer" --example 1 --frames 3-3 --set 82=false --set 84=false --output "$out" >/dev/null 2>"$work/log") ||
    fail "$renderer could not render example 1: $(cat "$work/log")"
done
cmp "$work/out-bin/frame_0003.png" "$work/out-$(basename "$(dirname "$build_renderer")")/frame_0003.png" ||
  fail "the installed renderer's frame differs from the build tree's"
# The text helper is installed beside the examples that import it.
"$root/bin/varnu-render" --example 8 --frames 12-12 --console=errors --output "$work/out-text" >"$work/log" 2>&1 ||
  fail "the installed renderer could not render example 8: $(cat "$work/log")"
if grep -q "stderr" "$work/log"; then fail "example 8 failed in the installed tree: $(cat "$work/log")"; fi

plugin=$(ls "$root"/lib/*/varnu_python.so "$root"/lib/varnu-python/varnu_python.so 2>/dev/null | head -1)
[[ -n $plugin ]] || fail "no installed plug-in below $root/lib"
mv "$plugin" "$plugin.away"
if "$root/bin/varnu-render" --about >"$work/log" 2>&1; then
  fail "the installed renderer ran without its installed plug-in"
fi
grep -qF "$plugin" "$work/log" || fail "the missing installed plug-in is not named: $(cat "$work/log")"
mv "$plugin.away" "$plugin"

cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$work/consumer" >/dev/null
pc_dir=$(dirname "$(find "$root" -name varnu-host.pc)")
# shellcheck disable=SC2046
g++ -std=c++20 "$consumer/main.cpp" -o "$work/consumer/pkg_config_consumer" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs varnu-host)
for program in "$work/consumer/host_consumer" "$work/consumer/pkg_config_consumer"; do
  "$program" "$plugin" >"$work/log" 2>&1 || fail "$program failed: $(cat "$work/log")"
  grep -q "^varnu python, v2" "$work/log" || fail "$program did not print the about text: $(cat "$work/log")"
  grep -q "folder:" "$work/log" || fail "$program did not find the folder parameter: $(cat "$work/log")"
done
