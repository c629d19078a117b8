# Sourced by the scripts: installs the Debian packages the build, the tests and
# the program need, when any of them is missing. A script that needs more
# names them itself (patapata_install_deps ripgrep in bench/find/run.sh,
# syncthing and python3 in tests/sync/run-two-machines.sh).
PATAPATA_PACKAGES=(
    build-essential cmake pkg-config clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev qt6-translations-l10n
    libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
    fonts-ipafont-mincho fonts-ipafont-gothic
    desktop-file-utils appstream
)

patapata_install_deps() {
    local missing=()
    local pkg
    for pkg in "${PATAPATA_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
