#!/usr/bin/env bash
# Turns the CSV or JSON of a run into a PNG: tools/plot.py, under Debian's
# Python, which has matplotlib (python3-matplotlib).
#   tools/plot.sh [--size MIB] results.csv plot.png
exec /usr/bin/python3 "$(dirname -- "$(readlink -f -- "$0")")/plot.py" "$@"
