#!/usr/bin/env bash
# Medians with ranges of the benchmark's "side metric value" lines, and ours as a ratio to the
# peer's median, with the target ratio where there is one.
#   bench/peer/summarize.sh <results.txt>...
set -euo pipefail
cat "$@" | awk '
  function median(list, count,   sorted, i, j, t) {
    for (i = 1; i <= count; i++) sorted[i] = list[i]
    for (i = 2; i <= count; i++) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
      t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
    }
    low = sorted[1]; high = sorted[count]
    return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
  $3 != "NA" && $3 != "" {
    key = $1 SUBSEP $2
    n[key]++; values[key, n[key]] = $3 + 0
    if (!($2 in seen)) { seen[$2] = 1; order[++metrics] = $2 }
  }
  END {
    target["rss_mib"] = 0.6; target["pss_mib"] = 0.6; target["startup_total_ms"] = 0.5
    target["startup_cpu_ms"] = 0.5; target["idle_wakeups"] = 0.5; target["latency_ms"] = 0.06
    print "| figure | ours: median (range) | peer: median (range) | ours / peer | target |"
    print "|---|---|---|---|---|"
    for (m = 1; m <= metrics; m++) {
      name = order[m]
      for (s = 1; s <= 2; s++) {
        side = s == 1 ? "ours" : "peer"; key = side SUBSEP name
        text[side] = "-"; mid[side] = ""
        if (n[key]) {
          delete list
          for (i = 1; i <= n[key]; i++) list[i] = values[key, i]
          mid[side] = median(list, n[key])
          text[side] = sprintf("%g (%g-%g), n=%d", mid[side], low, high, n[key])
        }
      }
      ratio = (mid["ours"] != "" && mid["peer"] != "" && mid["peer"] != 0) ? sprintf("%.3f", mid["ours"] / mid["peer"]) : "-"
      goal = (name in target) ? sprintf("<= %.2f", target[name]) : ""
      printf "| %s | %s | %s | %s | %s |\n", name, text["ours"], text["peer"], ratio, goal
    }
  }'
