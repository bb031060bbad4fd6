#!/usr/bin/env bash
# Learning: varn-brain learn beside the plain learner on the same text, both
# real programs pinned to the same cores and run in turns (varn-brain, the
# plain learner, varn-brain, ...). Learning is a run's processor time (user
# and system) less the median of the same program's on an empty text, which
# is its start and end alone; the budget is the median, over the pairs of
# runs side by side, of varn-brain's learning over the plain learner's. Budgets at 100 000 and 1 000 000 words (below
# that the start of the process is most of the time), the time per word
# from one to the other, the peak RSS at 1M, and the 1M brain file's bytes.
# shellcheck source=bench/budgets/common.sh
. "$(dirname "$0")/common.sh"

echo "== learning: varn-brain learn FILE beside the plain learner, in turns, pinned to cores $cores"
# timed_learn RUNS WORDS -> "varn_cpu plain_cpu varn_wall plain_wall varn_rss plain_rss varn_each plain_each"
# (medians, then each run's processor times, comma-separated)
timed_learn() {
  local v p
  { read -r v; read -r p; } < <(pinned "$bench/run_timed" --runs "$1" --remove "$work/brain.dat" -- \
      "$app/varn-brain" learn --brain "$work/brain.dat" "$work/text-$2.txt" \
      --and "$bench/plain_learner" "$work/plain.out" "$work/text-$2.txt")
  echo "$(echo "$v" | field cpu_ms) $(echo "$p" | field cpu_ms) $(echo "$v" | field median_ms)" \
       "$(echo "$p" | field median_ms) $(echo "$v" | field max_rss_kb) $(echo "$p" | field max_rss_kb)" \
       "$(echo "$v" | sed -n 's/.*cpu_each=\([0-9.,]*\).*/\1/p') $(echo "$p" | sed -n 's/.*cpu_each=\([0-9.,]*\).*/\1/p')"
}
# pair_ratio VARN_EACH PLAIN_EACH: the median over the pairs of runs of
# (varn - v0) / (plain - p0), then the lowest and highest.
pair_ratio() {
  awk -v a="$1" -v b="$2" -v v0="$v0" -v p0="$p0" 'BEGIN {
    n = split(a, v, ","); split(b, p, ",")
    for (i = 1; i <= n; i++) r[i] = (v[i] - v0) / (p[i] - p0)
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    printf "%.2f %.2f %.2f\n", (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2, r[1], r[n]
  }'
}
read -r v0 p0 vw0 pw0 _ _ _ _ < <(timed_learn "$runs_small" 0)
printf '  %-13s varn-brain %8.2f ms (wall %8.2f)   plain %8.2f ms (wall %8.2f)\n' "empty text" "$v0" "$vw0" "$p0" "$pw0"
declare -A net_v net_p
for n in 100000 1000000; do
  read -r v p vw pw vr pr ve pe < <(timed_learn "$runs_mid" "$n")
  net_v[$n]=$(minus "$v" "$v0"); net_p[$n]=$(minus "$p" "$p0")
  read -r rt lo hi < <(pair_ratio "$ve" "$pe")
  printf '  %-13s varn-brain %8.2f ms (wall %8.2f)   plain %8.2f ms (wall %8.2f)\n' "$n words" "$v" "$vw" "$p" "$pw"
  printf '  %-13s learning %.2f / %.2f ms (medians); run by run %s x (from %s to %s)\n' \
    "" "${net_v[$n]}" "${net_p[$n]}" "$rt" "$lo" "$hi"
  budget "learning at $n words, times the plain learner" "$rt" 0.7
done
flat=$(awk -v a="${net_v[1000000]}" -v b="${net_v[100000]}" 'BEGIN { printf "%.2f", (a / 1000000) / (b / 100000) }')
echo "  time per word, 1M against 100k: $flat"
budget "learning time per word, 1M words against 100k" "$flat" 1.1
rss=$(ratio "$vr" "$pr")
printf '  peak RSS at 1M words: varn-brain %d kB, plain %d kB = %s x\n' "$vr" "$pr" "$rss"
budget "peak RSS of varn-brain learn on 1M words, times the plain learner" "$rss" 1.5
rm -f "$work/brain.dat" "$work"/brain.dat.* "$work/plain.out"

# The 1M brain file against the one the engine made before its speed work,
# from the same text (recorded with Debian 12's fortune files).
text_sha=b72f23112fb869f35c7b576552beb102d39ed4b16164c57aab7857540a6927c6
brain_sha=9cfc69663b672fea1f2d7c844451c7869827216104843ccf80bc356ff6189e6e
if [ "$(sha256sum < "$work/text-1000000.txt" | cut -c1-64)" = "$text_sha" ]; then
  if [ "$(sha256sum < "$work/brain-1M.dat" | cut -c1-64)" = "$brain_sha" ]; then
    echo "  1M brain file: byte for byte the recorded one"
    verdict "1M brain file against the recorded one" identical identical 1
  else
    echo "  1M brain file: DIFFERS from the recorded one"
    verdict "1M brain file against the recorded one" different identical 0
  fi
else
  echo "  1M brain file: not compared (these fortune files give another text than the recorded one)"
fi
