#!/usr/bin/env bash
# The test command's closing line counts the stages it ran: every stage stands in for itself
# here (a build that builds nothing, a ctest, a fuzzer, web, Windows and package stages that only
# pass or fail), so each case fails at one stage and reads the line the command ends with.
# Usage: test_command_stages.sh PATH/TO/scripts
set -uo pipefail

scripts="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

root="$work/root"
fakes="$work/bin"
mkdir -p "$root/scripts" "$root/build-fuzz/bin" "$fakes"
cp "$scripts/test.sh" "$scripts/common.sh" "$root/scripts/"

# A stage stand-in: fails when FAIL_AT names it.
stand_in() {
    printf '#!/usr/bin/env bash\n%s\n[ "${FAIL_AT:-}" != %s ]\n' "${3:-}" "$2" >"$1"
    chmod +x "$1"
}
stand_in "$root/scripts/test-web.sh" web
stand_in "$root/scripts/build-windows.sh" windows
stand_in "$root/scripts/test-packages.sh" packages
stand_in "$root/build-fuzz/bin/log_fuzzer" fuzz 'echo "Done 1 runs" >&2'
# cmake makes the build folder it is given (-B), as the real one does.
stand_in "$fakes/cmake" build 'for a; do [ "${b:-}" = -B ] && mkdir -p "$a"; b="$a"; done'
printf '#!/usr/bin/env bash\ncase "$PWD" in\n  */build-asan) [ "${FAIL_AT:-}" != asan ] ;;\n  *) [ "${FAIL_AT:-}" != tests ] ;;\nesac\n' \
    >"$fakes/ctest"
chmod +x "$fakes/ctest"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$fakes/dpkg-query"
chmod +x "$fakes/dpkg-query"

failures=0
# case NAME FAIL_AT EXPECTED_LAST_LINE EXPECTED_STATUS (0, or "nonzero")
case_of() {
    local name="$1" fail_at="$2" expected="$3" expected_status="$4"
    local out status last
    out="$(FAIL_AT="$fail_at" PATH="$fakes:$PATH" BUILD_DIR="$root/build" \
        bash "$root/scripts/test.sh" 2>&1)"
    status=$?
    last="$(printf '%s\n' "$out" | tail -n 1)"
    if [ "$last" != "$expected" ]; then
        echo "FAIL $name: last line \"$last\", expected \"$expected\""
        failures=$((failures + 1))
    elif [ "$expected_status" = 0 ] && [ "$status" -ne 0 ] ||
        [ "$expected_status" = nonzero ] && [ "$status" -eq 0 ]; then
        echo "FAIL $name: exit status $status"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

case_of AllStagesPass "" "stages: 6 passed, 0 failed" 0
case_of BuildFails build "stages: 0 passed, 1 failed" nonzero
case_of SuiteFails tests "stages: 0 passed, 1 failed" nonzero
case_of WebStageFails web "stages: 1 passed, 1 failed" nonzero
case_of WindowsStageFails windows "stages: 2 passed, 1 failed" nonzero
case_of SanitizerStageFails asan "stages: 3 passed, 1 failed" nonzero
case_of FuzzerFindsSomething fuzz "stages: 4 passed, 1 failed" nonzero
case_of PackagesFail packages "stages: 5 passed, 1 failed" nonzero

[ "$failures" -eq 0 ]
