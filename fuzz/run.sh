#!/usr/bin/env bash
# Fuzzes each target of a fuzzing build for SECONDS of fresh inputs (60 unless
# given), starting from the seed corpus in a scratch copy. A crash, a hang, a
# huge allocation or a mismatch fails, with the input printed in base64 for the
# corpus (decode it into fuzz/corpus/<thing>/). Targets run side by side, one
# per two cores: one after another, they left most cores idle for a minute
# each; but count_methods-fuzz keeps about two cores busy with its threads,
# and sharing those it ran a fifth fewer inputs (on two cores, 15 164 against
# 18 521 in its minute).
# With TARGETS (names such as count_methods), only those targets.
#   fuzz/run.sh BUILD_DIR [SECONDS [TARGETS...]]
set -euo pipefail

build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS [TARGETS...]]}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
only=("$@")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
slots=$(($(nproc) / 2))
[ "$slots" -ge 1 ] || slots=1

fuzz_one() {
    local thing=$1 seeds=$2
    mkdir -p "$work/$thing/corpus" "$work/$thing/found"
    cp "$seeds"* "$work/$thing/corpus/"
    # An allocation of 256 MiB or more is a plan that takes its size from the
    # input's numbers; 20 s for one input is a hang.
    local status=0
    "$build/fuzz/$thing-fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=256 \
        -artifact_prefix="$work/$thing/found/" -print_final_stats=1 "$work/$thing/corpus" 2>"$work/$thing/log" ||
        status=$?
    echo "$status" >"$work/$thing/status"
}

things=()
for seeds in "$here"/corpus/*/; do
    thing=$(basename "$seeds")
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $thing "* ]]; then continue; fi
    while [ "$(jobs -pr | wc -l)" -ge "$slots" ]; do wait -n || true; done
    fuzz_one "$thing" "$seeds" &
    things+=("$thing")
done
wait

status=0
for thing in "${things[@]}"; do
    if [ "$(cat "$work/$thing/status" 2>/dev/null)" != 0 ]; then
        status=1
        tail -n 40 "$work/$thing/log" >&2
        for input in "$work/$thing/found"/*; do
            [ -e "$input" ] || continue
            echo "fuzz/run.sh: $thing-fuzz failed on $(basename "$input"), base64:" >&2
            base64 -w 0 "$input" >&2
            echo >&2
        done
    fi
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$thing/log" | sed "s|^|$thing-fuzz: |" || true
done
exit $status
