#!/usr/bin/env bash
# The chat window's budgets (idle memory, no 3-D driver, exec to first frame,
# resize and key to repaint), measured from outside in a private X server.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

while IFS= read -r line; do
  case $line in
    budget:*) echo "$line" >> "$VARN_BENCH_BUDGETS" ;;
    *) echo "$line" ;;
  esac
done < <("$top/scripts/with-xvfb.sh" "$work/xvfb.log" "$top/bench/window.sh" "$build" "$runs_mid" 2>&1 ||
         echo "budget: the window's figures could not be measured (limit measured): not met")
