#!/usr/bin/env bash
# Installs what is missing, builds, and starts the chatterbot.
# Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
"$top/scripts/build.sh" build
exec "$top/build/app/varn-brain" --help "$@"
