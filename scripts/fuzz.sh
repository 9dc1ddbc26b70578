#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and UBSan on) in
# build-fuzz/ and runs one of them on one core, niced:
#   scripts/fuzz.sh NAME [SECONDS] [libFuzzer options...]
# NAME is a fuzz/NAME_fuzz.cpp. The run starts from the saved corpus fuzz/corpus/NAME;
# what it finds new is merged into that folder at the end (to be committed), and a
# failing input is left in build-fuzz/findings/NAME. Hold the build lock around it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ $# -ge 1 ] || { echo "usage: $0 NAME [SECONDS] [libFuzzer options...]" >&2; exit 2; }
name=$1
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

build="$KESTROVA_ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$KESTROVA_ROOT" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF \
    -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$name"

saved="$KESTROVA_ROOT/fuzz/corpus/$name"
work="$build/corpus/$name"
findings="$build/findings/$name"
mkdir -p "$saved" "$work" "$findings"
# The targets write files of their own (a store, a key): keep them in a private home.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,runtime,tmp}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
nice -n 10 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$work" "$saved" || status=$?
# Keep only the inputs that add coverage to the saved corpus.
nice -n 10 "$build/fuzz/fuzz_$name" -merge=1 "$saved" "$work" >/dev/null 2>&1 || true
exit $status
