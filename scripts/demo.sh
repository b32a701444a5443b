#!/usr/bin/env bash
# The demo on a fresh machine: installs what its build needs (Debian: the
# packages of scripts/packages.txt marked "demo", only those that are
# missing), builds the library, its tools and examples (Release, without the
# tests, in build/demo), and runs `zeffram-cli demo`: a mock lobby server and
# a scripted client session in one process, then the decoding of the traffic
# log. Arguments go to the demo (e.g. --socks5 HOST:PORT, --log FILE;
# `bash scripts/demo.sh --help` lists them).

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# shellcheck source=scripts/apt.sh
. "$ROOT/scripts/apt.sh"
mapfile -t PACKAGES < <(zeffram_packages demo)

if command -v dpkg-query >/dev/null; then
    mapfile -t missing < <(zeffram_missing "${PACKAGES[@]}")
    if ((${#missing[@]})); then
        echo "demo.sh: installing ${missing[*]}"
        zeffram_apt_get update -q
        zeffram_apt_get install -y -q --no-install-recommends "${missing[@]}"
    fi
else
    echo "demo.sh: not a Debian system; needs ${PACKAGES[*]} (or their equivalents)"
fi

echo "demo.sh: building in build/demo"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF
cmake --build build/demo --parallel "$(nproc)"
exec build/demo/bin/zeffram-cli demo "$@"
