#!/usr/bin/env bash
# Velto's set-up, build, run and test entry point.
#
#   tools/velto.sh run    install what is missing, build the plug-in and the
#                         standalone program, install the VST3 bundle into
#                         ~/.vst3 and start the standalone program
#   tools/velto.sh test   install what is missing, build, run every test
#   tools/velto.sh shots  install what is missing, build the GUI tests and draw
#                         the window's parts under Xvfb into build/shots/*.png
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$(pwd)"
jobs="$(nproc)"

# Builds in several trees (plain, sanitizers) share ccache's results for the
# JUCE modules, which compile the same way in each of them.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libgtest-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev libcurl4-openssl-dev
    xvfb xauth
    librsvg2-bin python3-fonttools
)

# The music fonts come from the npm registry at build time; npm may already be
# there with Node.js from elsewhere, which Debian's package would conflict with.
command -v npm > /dev/null 2>&1 || packages+=(npm)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure() { # build-dir, build type, extra cmake arguments...
    local dir="$1" type="$2"; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" > /dev/null
}

run_program() {
    configure build Release
    cmake --build build -j "$jobs" --target Velto_VST3 Velto_Standalone
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Velto.vst3"
    cp -r build/Velto_artefacts/Release/VST3/Velto.vst3 "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/Velto.vst3"
    local program=build/Velto_artefacts/Release/Standalone/Velto
    if [[ -n "${DISPLAY:-}" ]]; then
        exec "$program"
    else
        exec xvfb-run -a "$program"
    fi
}

# The test X server never resets. By default Xvfb resets whenever its last client leaves, and
# a test process that connects during the reset has its connection closed under it: its first
# write then ends it with SIGPIPE, before any test runs. Tests that come one after another, as
# at the end of a run, leave the server without clients again and again.
xvfb_tests() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
}

# The four trees together take over 5 GB. A check tree whose tests have passed is removed when
# the disk has less than 10 GB free, on a CI machine or on any other; with room, it stays for
# quick rebuilds.
drop_when_disk_is_short() {
    local freeKb
    freeKb="$(df --output=avail -k "$root" | tail -1)"
    if ((freeKb < 10 * 1024 * 1024)); then
        echo "Less than 10 GB free: removing $1"
        rm -rf "$1"
    fi
}

run_tests() {
    # Release build: unit, GUI and host tests, benchmarks built and run briefly; a benchmark
    # that cannot run (it reports an error) fails the run.
    configure build Release
    cmake --build build -j "$jobs"
    { build/bench/VeltoBenchmarks --benchmark_min_time=0.01 \
        && xvfb_tests build/bench/VeltoHostBenchmarks; } \
        > build/benchmarks.txt 2>&1 && ! grep -q "ERROR OCCURRED" build/benchmarks.txt \
        || { cat build/benchmarks.txt; exit 1; }
    xvfb_tests ctest --test-dir build --output-on-failure -j "$jobs"

    # The unit tests again in a Debug build, with JUCE's assertions and leak
    # detector on: an assertion that fires, or a leak, fails the test.
    configure build-debug Debug -DVELTO_BUILD_BENCHMARKS=OFF
    cmake --build build-debug -j "$jobs" --target VeltoTests
    ctest --test-dir build-debug -L unit --output-on-failure -j "$jobs"
    drop_when_disk_is_short build-debug

    # The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a
    # short run of the window's stress test (two seeds in each shell).
    configure build-asan Release -DVELTO_SANITIZE=address,undefined -DVELTO_BUILD_BENCHMARKS=OFF
    cmake --build build-asan -j "$jobs" --target VeltoTests VeltoStressTests
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
    VELTO_STRESS_SEEDS=2 VELTO_STRESS_ACTIONS=20 \
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        xvfb_tests build-asan/tests/VeltoStressTests --gtest_filter='WindowStress.ARestlessMusician*'
    drop_when_disk_is_short build-asan

    # The tests that run several threads (label threads), under ThreadSanitizer.
    configure build-tsan Release -DVELTO_SANITIZE=thread -DVELTO_BUILD_BENCHMARKS=OFF
    cmake --build build-tsan -j "$jobs" --target VeltoTests
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"
    drop_when_disk_is_short build-tsan
}

draw_shots() {
    configure build Release
    cmake --build build -j "$jobs" --target VeltoGuiTests
    xvfb_tests build/tests/VeltoGuiTests --gtest_filter='Shots.*'
    echo "Pictures in $root/build/shots:"
    ls build/shots
}

# The window's stress test, long: VELTO_STRESS_SEEDS seeds (default 200) of VELTO_STRESS_ACTIONS
# actions (default 500) each, from VELTO_STRESS_FIRST_SEED on, in the standalone shell and in a
# hosted editor.
run_stress() {
    configure build Release
    cmake --build build -j "$jobs" --target VeltoStressTests
    VELTO_STRESS_SEEDS="${VELTO_STRESS_SEEDS:-200}" VELTO_STRESS_ACTIONS="${VELTO_STRESS_ACTIONS:-500}" \
        xvfb_tests build/tests/VeltoStressTests
}

case "${1:-}" in
    run)    install_missing; run_program ;;
    test)   install_missing; run_tests ;;
    shots)  install_missing; draw_shots ;;
    stress) install_missing; run_stress ;;
    *)      echo "usage: tools/velto.sh run|test|shots|stress" >&2; exit 2 ;;
esac
