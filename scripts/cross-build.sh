#!/usr/bin/env bash
# Builds kwzmaint and its tests for another machine, with the toolchain files
# in cmake/toolchains/:
#   scripts/cross-build.sh aarch64   64-bit ARM Linux, into build-aarch64/
#   scripts/cross-build.sh windows   64-bit Windows (one static kwzmaint.exe), into build-windows/
# KWZ_CROSS_BUILD_DIR picks another build directory, so two builds of one
# target (a developer's and CI's) do not meet.
# Installs the cross compiler and the target's emulator when they are
# missing, and stages for the target what the build finds on the host for
# itself: the header-only libraries (fmt and Highway used so) and GoogleTest, built from Debian's
# sources with the cross compiler.  Further arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-}"
case "$target" in
    aarch64) toolchain=aarch64-linux-gnu; packages=(g++-aarch64-linux-gnu qemu-user) ;;
    windows) toolchain=x86_64-w64-mingw32; packages=(g++-mingw-w64-x86-64-posix wine64 wine) ;;
    *) echo "usage: $0 aarch64|windows [cmake arguments...]" >&2; exit 2 ;;
esac
shift
toolchain_file="$root/cmake/toolchains/$toolchain.cmake"
build="${KWZ_CROSS_BUILD_DIR:-$root/build-$target}"
[[ "$build" == /* ]] || build="$PWD/$build"
stage="$build/stage"

"$root/scripts/install-deps.sh" "${packages[@]}"

stage_dependencies() {
    echo "staging the header-only libraries and GoogleTest for $target in $stage ..."
    rm -rf "$stage" "$build/googletest"
    mkdir -p "$stage/include" "$stage/share/cmake"
    cp -R /usr/include/CLI /usr/include/nlohmann /usr/include/fmt /usr/include/hwy "$stage/include/"
    cp -R /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$stage/share/cmake/"
    # fmt header-only: Debian's library is built for the host alone.
    mkdir -p "$stage/share/cmake/fmt"
    cat >"$stage/share/cmake/fmt/fmt-config.cmake" <<'CONFIG'
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
set(fmt_FOUND TRUE)
CONFIG
    cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$stage" >/dev/null
    cmake --build "$build/googletest" >/dev/null
    cmake --install "$build/googletest" >/dev/null
    touch "$staged"
}
# Staged again whenever this script changes what it stages.
staged="$stage/.staged-$(sha1sum <"${BASH_SOURCE[0]}" | cut -c1-12)"
[[ -f "$staged" ]] || stage_dependencies

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_FIND_ROOT_PATH="$stage" -DKWZ_WERROR=ON -DKWZ_BENCH=OFF "$@"
cmake --build "$build"
