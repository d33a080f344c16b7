#!/usr/bin/env bash
# Installs what is missing, builds, and starts the example server in examples/server/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
cd "$root/examples/server"
exec "$root/build/bin/zublark-server" "$@"
