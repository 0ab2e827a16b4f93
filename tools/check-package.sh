#!/usr/bin/env bash
# Installs the library from a build into a scratch prefix, builds the
# examples against it with find_package (shared and static) and with
# pkg-config, runs them on a file and compares their counts with Python's,
# and checks their errors; then builds the Debian package, unpacks it and
# checks that it holds the library's files, its licence and its dependencies.
#   tools/check-package.sh BUILD
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(cd "$work/prefix" && ls -d lib*/ | head -1)
libdir=${libdir%/}

# A file with runs, text and random bytes.
{ head -c 300000 /dev/urandom; head -c 70000 /dev/zero; seq 1 20000; } >"$work/data.bin"
python3 - "$work/data.bin" >"$work/want" <<'PY'
import collections, sys
counts = collections.Counter(open(sys.argv[1], "rb").read())
for b in range(256):
    if counts[b]:
        print(b, counts[b])
PY

# The library needs the C library alone (its threads are part of it): no C++
# runtime, no OpenMP runtime, for the shared library and for a C program that
# links the archive (the shared library aside). `what` names it; the rest is
# readelf's NEEDED or ldd.
only_libc() {
    local what=$1 needed
    needed=$(readelf -d "$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
             { grep -v -E '^(libc\.so\.6|ld-linux.*\.so\.[0-9]+|libpthread\.so\.0|libostrivane\.so\.[0-9]+)$' || true; } | tr '\n' ' ')
    [ -z "$needed" ] || fail "$what needs more than libc: $needed"
    grep -E 'lib(stdc\+\+|gomp)' <<<"$(ldd "$2")" && fail "$what loads the C++ or OpenMP runtime"
    return 0
}

compare() {
    local what=$1
    shift
    "$@" "$work/data.bin" >"$work/got" 2>"$work/err" || fail "$what failed: $(cat "$work/err")"
    cmp -s "$work/want" "$work/got" || fail "$what counts differ from a plain count"
    echo "check-package: $what counts exactly ($(cat "$work/err"))"
}

only_libc "libostrivane.so" "$work/prefix/$libdir/libostrivane.so"

# find_package(ostrivane CONFIG)
cmake -S "$source/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/examples" >/dev/null
compare "C example (find_package)" "$work/examples/count"
compare "C++ example (find_package)" "$work/examples/count-cpp"
grep -q libostrivane <<<"$(ldd "$work/examples/count-static")" && fail "the find_package static example links the shared library"
compare "C example (find_package, histogram_static)" "$work/examples/count-static"
only_libc "the find_package static example" "$work/examples/count-static"
only_libc "the find_package example" "$work/examples/count"

# What users copy fails as a program should: a message and status 1.
for example in count count-cpp; do
    status=0
    "$work/examples/$example" "$work" >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 1 ] && grep -q "Is a directory" "$work/err" || fail "$example on a directory: status $status, $(cat "$work/err")"
    status=0
    "$work/examples/$example" "$work/data.bin" >/dev/full 2>"$work/err" || status=$?
    [ "$status" = 1 ] && grep -q "No space left" "$work/err" || fail "$example on a full disk: status $status, $(cat "$work/err")"
done
echo "check-package: the examples refuse a directory and a full disk with status 1"

# pkg-config, shared and static
export PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig"
# Outside the loader's path, as the README says: the rpath of the .pc's libdir.
cc -std=c99 -Wall -Wextra -Werror -o "$work/count-pc" "$source/examples/count.c" $(pkg-config --cflags --libs ostrivane) \
    -Wl,-rpath,"$(pkg-config --variable=libdir ostrivane)"
compare "C example (pkg-config)" "$work/count-pc"
cc -std=c99 -Wall -Wextra -Werror -o "$work/count-static" "$source/examples/count.c" $(pkg-config --cflags --libs ostrivane-static)
# Read whole before grep: with pipefail, a grep -q that stops at its match
# leaves the writer a broken pipe, and the pipeline fails when it matched.
grep -q libostrivane <<<"$(ldd "$work/count-static")" && fail "the static example links the shared library"
compare "C example (pkg-config ostrivane-static)" "$work/count-static"
only_libc "a C program linked with pkg-config --static ostrivane-static" "$work/count-static"
echo "check-package: the library and the C programs that link it need libc alone: $(readelf -d "$work/prefix/$libdir/libostrivane.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"

# Only the C calls are exported.
exported=$(nm -D --defined-only "$work/prefix/$libdir/libostrivane.so" | awk '$2 ~ /^[TDB]$/ { print $3 }' | sort | tr '\n' ' ')
[ "$exported" = "ostrivane_add_bytes ostrivane_add_rows_parallel ostrivane_count_bytes ostrivane_count_bytes32 ostrivane_count_bytes_parallel ostrivane_count_symbols32 ostrivane_kernel_count ostrivane_kernel_name ostrivane_kernel_name_at " ] ||
    fail "exported symbols: $exported"

# The Debian package.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/ostrivane_*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
for p in libgomp1 libstdc++6 python3 python3-matplotlib python3-scipy; do
    grep -qw -- "$p" <<<"$depends" || fail "the package does not depend on $p: $depends"
done
dpkg -x "$deb" "$work/root"
for f in include/ostrivane/histogram.h include/ostrivane/histogram.hpp lib*/libostrivane.so.1 lib*/libostrivane.a \
         lib*/cmake/ostrivane/ostrivane-config.cmake lib*/pkgconfig/ostrivane.pc lib*/pkgconfig/ostrivane-static.pc \
         bin/ostrivane bin/ostrivane-report share/ostrivane/report.py share/doc/ostrivane/copyright; do
    compgen -G "$work/root/usr/$f" >/dev/null || fail "the package lacks usr/$f"
done
only_libc "the packaged libostrivane.so" "$(compgen -G "$work/root/usr/lib*/libostrivane.so.1")"
grep -q "^License: MIT" "$work/root/usr/share/doc/ostrivane/copyright" || fail "the copyright file names no MIT licence"
# The packaged comparison runs from where it is installed, with every module
# it imports beside it.
printf 'size_bytes,method,threads,data,round,seconds,verified,gib_per_s\r\n1048576,sse3,1,uniform,1,0.001,true,1\r\n' \
    >"$work/one.csv"
grep -q 'no verdict (one process' <<<"$("$work/root/usr/bin/ostrivane-compare" "$work/one.csv" "$work/one.csv")" ||
    fail "the packaged ostrivane-compare does not run"
echo "check-package: $(dpkg-deb --contents "$deb" | wc -l) entries in $(basename "$deb"), depends on $depends"
echo "check-package: 10 passed, 0 failed"
