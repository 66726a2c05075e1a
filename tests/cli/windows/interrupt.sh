#!/usr/bin/env bash
# Interrupting the Windows command line removes its temporary file and leaves the old output
# as it was. Wine hands a SIGINT to a Windows program as Ctrl+C (the console's handlers run),
# which is how this reaches the handler that GenerateConsoleCtrlEvent would reach on Windows
# (Wine delivers no console events between its own processes). The run is caught waiting for
# its log on standard input, with its temporary file beside the output.
#   interrupt.sh WINDOWS_CLI
set -euo pipefail
windows_cli="$1"

work="$(mktemp -d)"
trap 'exec 3>&-; rm -rf "$work"' EXIT
cd "$work"
printf 'keep me' >day1.kml
mkfifo log.fifo
exec 3<>log.fifo  # held open, so the run waits for more of its log
wine "$windows_cli" -f -o day1.kml - <log.fifo &
run=$!
for _ in $(seq 100); do
    compgen -G '.day1.kml.*.tmp' >/dev/null && break
    sleep 0.1
done
if ! compgen -G '.day1.kml.*.tmp' >/dev/null; then
    echo "no temporary file while the run waits for its log" >&2
    kill "$run"
    exit 1
fi
kill -INT "$run"
for _ in $(seq 100); do
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$run" 2>/dev/null; then
    echo "Ctrl+C did not end the run" >&2
    kill -9 "$run"
    exit 1
fi
wait "$run" || true
failed=0
left="$(ls -A | grep -v -x -e day1.kml -e log.fifo || true)"
if [ -n "$left" ]; then
    echo "left behind after Ctrl+C: $left" >&2
    failed=1
fi
if [ "$(cat day1.kml)" != "keep me" ]; then
    echo "the old output was changed" >&2
    failed=1
fi
[ "$failed" -eq 0 ] && echo "Ctrl+C: temporary file removed, old output kept"
exit "$failed"
