#!/usr/bin/env bash
# Every test of the build carries one of the labels that `ctest -L` runs while working, so
# running the labels one by one runs the whole suite.
# Usage: every_test_labelled.sh BUILD_DIR
set -euo pipefail

labels='^(unit|cli|window|readers|slow)$'
unlabelled="$(ctest --test-dir "$1" -N -LE "$labels" | sed -n 's/^ *Test *#[0-9]*: //p')"
total="$(ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p')"
if [ -n "$unlabelled" ]; then
    echo "tests without a label among unit, cli, window, readers, slow:"
    echo "$unlabelled"
    exit 1
fi
echo "all $total tests carry a label"
[ "$total" -gt 0 ]
