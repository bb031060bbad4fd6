#!/usr/bin/env bash
# The engine's golden tests: the brain file's bytes and the replies of a
# fixed tick sequence, unchanged by any speed work.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== the engine's golden tests (the brain file's bytes and the replies of a fixed tick sequence)"
if "$build/engine/engine_tests" --gtest_filter='Golden.*' >/dev/null 2>&1; then
  echo "  unchanged"
  verdict "golden brain file and replies" unchanged unchanged 1
else
  echo "  CHANGED"
  verdict "golden brain file and replies" changed unchanged 0
fi
