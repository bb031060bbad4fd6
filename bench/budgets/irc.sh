#!/usr/bin/env bash
# varn-irc: lines per second learned from a channel through a real IRC
# server (figures only, no budget).
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== varn-irc: lines per second learned from a channel (a client sends 10 000 lines through ngircd;"
echo "   the brain in the memory-backed folder, every line's journal entry synced before the next)"
TMPDIR="$work" python3 "$top/irc/tests/irc_scenarios.py" "$app/varn-irc" "$app/varn-brain" bench | sed -n 's/^irc: /  /p'
