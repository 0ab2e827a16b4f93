#!/usr/bin/env bash
# What linking the library costs a C program that never calls it, at start-up:
# builds a program that does nothing, the same linked with the installed
# shared library, and the same linked with the archive (pkg-config
# ostrivane-static), then times STARTS starts of each, ROUNDS times, the three
# in turn each round so that a drift of the machine's speed meets all alike.
# Prints each one's median time per start (with the fastest and slowest
# round) and its median difference from the program that links nothing.
#   bench/startup.sh PREFIX [ROUNDS [STARTS]]     (PREFIX: where cmake --install put it)
set -euo pipefail
prefix=$(realpath "$1")
rounds=${2:-30}
starts=${3:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PKG_CONFIG_PATH="$(ls -d "$prefix"/lib*/pkgconfig | head -1)"

# Linked, not called (unless given an argument: the call keeps the linker from
# leaving the archive's code out, and stays untaken).
cat >"$work/idle.c" <<'EOF'
#include <ostrivane/histogram.h>
int main(int argc, char** argv) {
    uint64_t counts[256];
    return argc > 1 ? ostrivane_count_bytes(argv[1], 1, counts) : 0;
}
EOF
echo 'int main(void) { return 0; }' >"$work/nothing.c"
cc -O2 -o "$work/nothing" "$work/nothing.c"
cc -O2 -o "$work/shared" "$work/idle.c" $(pkg-config --cflags --libs ostrivane) -Wl,-rpath,"$(pkg-config --variable=libdir ostrivane)"
cc -O2 -o "$work/static" "$work/idle.c" $(pkg-config --cflags --static --libs ostrivane-static)

programs=(nothing shared static)
for ((r = 0; r < rounds; ++r)); do
    for p in "${programs[@]}"; do
        start=$(date +%s%N)
        for ((i = 0; i < starts; ++i)); do "$work/$p"; done
        stop=$(date +%s%N)
        echo "$r $p $(((stop - start) / starts))" >>"$work/times"
    done
done

awk -v rounds="$rounds" -v starts="$starts" '
    function median(a, n,    i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { ns[$2, $1] = $3 }
    END {
        printf "%d rounds of %d starts each; microseconds per start\n", rounds, starts
        split("nothing shared static", names, " ")
        for (k = 1; k <= 3; ++k) {
            p = names[k]; lo = 1e18; hi = 0
            for (r = 0; r < rounds; ++r) {
                v[r + 1] = ns[p, r]; d[r + 1] = ns[p, r] - ns["nothing", r]
                if (v[r + 1] < lo) lo = v[r + 1]; if (v[r + 1] > hi) hi = v[r + 1]
            }
            printf "%-8s median %8.1f (%.1f to %.1f)", p, median(v, rounds) / 1000, lo / 1000, hi / 1000
            if (p != "nothing") printf ", median difference from nothing %+.1f", median(d, rounds) / 1000
            printf "\n"
        }
    }' "$work/times"
