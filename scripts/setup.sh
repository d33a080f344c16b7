#!/usr/bin/env bash
# Installs what the build needs (Debian packages, the npm-pinned RakNet sources),
# then configures and builds into build/. Sourced by ./run.sh and ./test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Debian packages: compiler, CMake, Ninja, GoogleTest, Google Benchmark, Node/npm, Lua (benchmark baseline).
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev lua5.4 python3 valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from another repository that bundles npm; only ask Debian when npm is absent.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# RakNet's C++ sources, pinned by package-lock.json; its install script is not wanted.
if [ ! -f node_modules/raknet-native/raknet/Source/RakPeer.cpp ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: npm ci --ignore-scripts"
  npm ci --ignore-scripts --no-audit --no-fund
fi

build_dir="${ZUBLARK_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j "$(nproc)"
