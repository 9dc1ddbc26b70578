#!/usr/bin/env bash
# Creates, on a first start only, the demo SQLite database and the saved connection
# "Demo" to it. A store that already exists is left as it is.
set -euo pipefail
build=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build"}
"$build/src/app/kestrova-demo"
