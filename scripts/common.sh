# Shared by ./run and ./test: the Debian packages the project needs, and the build.
# shellcheck shell=bash

KESTROVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KESTROVA_BUILD="$KESTROVA_ROOT/build"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    qt6-translations-l10n
    libqscintilla2-qt6-dev libsqlite3-dev libpq-dev unixodbc-dev libsodium-dev libsecret-1-dev
    libxlsxwriter-dev libgtest-dev libbenchmark-dev fonts-liberation2 fonts-dejavu-core)
TEST_PACKAGES=(postgresql xvfb xauth x11-utils openbox odbc-postgresql libsqliteodbc sqlite3
    mariadb-server odbc-mariadb tdsodbc dbus-daemon gnome-keyring)
# libFuzzer and its sanitizers come with clang's runtime (scripts/fuzz.sh).
FUZZ_PACKAGES=(clang libclang-rt-dev)

# Installs what is missing of the given packages: with apt-get as root, otherwise it
# prints the line to run and stops.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Kestrova needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Extra arguments go to CMake's configuration (options of an instrumented build).
build_project() {
    cmake -S "$KESTROVA_ROOT" -B "$KESTROVA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$KESTROVA_BUILD"
}
