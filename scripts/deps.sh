#!/usr/bin/env bash
# Installs what building, running or testing needs: Debian packages through apt-get
# (when root; otherwise prints the one command to run) and the pinned npm packages.
# Quiet when everything is already there.
#   scripts/deps.sh build|run|test
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(g++ cmake ninja-build pkg-config git nlohmann-json3-dev libfmt-dev libicu-dev
    libbrotli-dev libpng-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
    libcurl4-openssl-dev libssl-dev libsodium-dev libarchive-dev libgtest-dev libgmock-dev
    libbenchmark-dev libgl1-mesa-dri procps libxext-dev libegl-dev libgles-dev libwayland-dev)
test_pkgs=(clang-format xvfb xcompmgr xdotool imagemagick chromium minisign openssl dbus dbus-x11
    x11-utils x11-xserver-utils openbox xterm clang-19 libclang-rt-19-dev llvm-19
    desktop-file-utils libglib2.0-bin xserver-xorg-core xserver-xorg-video-dummy mutter xwayland
    kwin-wayland sway haskell-gtk-sni-tray-utils)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then
    want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing Debian packages. Run:"
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
        exit 1
    fi
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
    else
        echo "Missing Node.js. Run:"
        echo "  sudo apt-get install -y nodejs npm"
        exit 1
    fi
fi

# npm packages are pinned by package-lock.json; reinstall only when the lock changed.
stamp=node_modules/.pilloscope-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "Installing npm packages"
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
    cp package-lock.json "$stamp"
fi
