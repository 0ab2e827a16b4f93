# Sourced by the bench scripts that print one table from interleaved
# repetitions: takes an optional bench path and REPS from the arguments,
# runs the bench's rows that FILTER names together with the clock probe, in
# shuffled order, and leaves its JSON in $json (kept in $KEEP_JSON's file
# when that is set).
#   run_interleaved FILTER MIN_TIME DEFAULT_REPS KEEP_JSON "$@"
run_interleaved() {
    local filter=$1 min_time=$2 reps=$3 keep=$4
    shift 4
    local bench=build/bench/ostrivane-bench
    if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then
        bench=$1
        shift
    fi
    reps=${1:-$reps}
    json=$(mktemp)
    trap 'rm -f "$json"' EXIT
    "$bench" --benchmark_filter="^($filter<|clock_probe)" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_min_time="$min_time" \
        --benchmark_format=json >"$json"
    [ -z "$keep" ] || cp "$json" "$keep"
}
