#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would: a
# C program built through find_package(tarvel) and through pkg-config, the
# installed tool, and the installed Python package imported from the prefix.
# Usage: check_prefix.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER PKG_CONFIG PYTHON
set -euo pipefail
build=$1 source=$2 version=$3 cc=$4 pkg_config=$5 python=$6
fail() { echo "install check: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The prefix is a user's ~/.local, whose site-packages Python reads by itself.
home=$work/home
prefix=$home/.local
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

for file in include/tarvel/tarvel.h lib/libtarvel.so lib/cmake/tarvel/tarvelConfig.cmake \
            lib/cmake/tarvel/tarvelConfigVersion.cmake lib/pkgconfig/tarvel.pc bin/tarvel; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
soname=$(readelf -d "$prefix/lib/libtarvel.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libtarvel.so.${version%.*}" ] || fail "SONAME is '$soname', expected libtarvel.so.${version%.*}"
[ -e "$prefix/lib/$soname" ] || fail "no $soname link in lib/"
# Nothing installed may point back into the build or source tree.
if grep -rlF -e "$build" -e "$source" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  fail "installed package files name the build or source tree"
fi

# A staged install (DESTDIR) names the final prefix, not the staging area.
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/tarvel >/dev/null
grep -qx "prefix=/opt/tarvel" "$work/stage/opt/tarvel/lib/pkgconfig/tarvel.pc" \
  || fail "DESTDIR install: tarvel.pc does not say prefix=/opt/tarvel"

# Each program must load libtarvel through its SONAME.
check_program() {
  local how=$1 program=$2
  readelf -d "$program" | grep -F "Shared library: [$soname]" >/dev/null || fail "$how: the program does not need $soname"
  "$program" >"$work/$how.out" || { cat "$work/$how.out"; fail "$how: the program failed"; }
}

# 1. CMake: find_package(tarvel) and tarvel::tarvel.
cmake -S "$source/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$prefix" -DTARVEL_EXPECTED_VERSION="$version" >"$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; fail "find_package(tarvel) failed"; }
cmake --build "$work/cmake-consumer" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "CMake consumer build failed"; }
check_program cmake "$work/cmake-consumer/consumer"

# 2. pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$("$pkg_config" --modversion tarvel)" = "$version" ] || fail "pkg-config --modversion tarvel is not $version"
libdir=$("$pkg_config" --variable=libdir tarvel)
[ "$libdir" -ef "$prefix/lib" ] || fail "pkg-config libdir '$libdir' is not the prefix's lib/"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$source/tests/install/consumer/main.c" \
      $("$pkg_config" --cflags --libs tarvel) -Wl,-rpath,"$libdir" -o "$work/pkg-config-consumer"
check_program pkg-config "$work/pkg-config-consumer"
cmp -s "$work/cmake.out" "$work/pkg-config.out" || fail "the two builds print different results"
cat "$work/cmake.out"

# 3. The tool.
"$prefix/bin/tarvel" list | grep -w kxian >/dev/null || fail "the installed tarvel list does not show kxian"
# The demo finds the samples installed beside it, not the tree it was built from.
(cd "$work" && "$prefix/bin/tarvel" demo -o "$work/demo.svg" >"$work/demo.out") || { cat "$work/demo.out"; fail "the installed tarvel demo failed"; }
grep -F "samples    $prefix/share/tarvel/samples" "$work/demo.out" >/dev/null \
  || { cat "$work/demo.out"; fail "the installed demo does not read the installed samples"; }
[ -s "$work/demo.svg" ] || fail "the installed demo wrote no chart"

# 4. The Python package, from the prefix alone: no PYTHONPATH, run outside both trees.
(cd "$work" && env -u PYTHONPATH -u PYTHONNOUSERSITE HOME="$home" "$python" "$source/tests/install/check_import.py" "$prefix" "$version" python) || fail "the installed Python package does not import from the prefix"
