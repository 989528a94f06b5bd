#!/bin/sh
# Installs the Debian packages that building, running and testing Brelk need.
# apt-get runs only when something is missing, so a prepared machine is left alone.
set -eu

PACKAGES="build-essential cmake pkg-config libgmp-dev libgtest-dev googletest \
libedit-dev qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core \
xvfb xauth xdotool x11-apps e2fsprogs clang libclang-rt-14-dev lua5.4 hyperfine python3 \
dpkg-dev file lintian desktop-file-utils man-db shared-mime-info"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: missing packages need root:$missing" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing < /dev/null
fi
