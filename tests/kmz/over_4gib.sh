#!/usr/bin/env bash
# A KMZ document over 4 GiB, its log fed from a generator through a pipe: written to standard
# output (the local header's ZIP64 field there from the start) and to a file (the data moved up
# to make room for it at the end). Each must open in unzip -t and in Python's zipfile, with the
# entry's full size and CRC. The archives are small (the track repeats one point), so the disk
# needs little; skipped (exit 77) when it has less than 1 GiB free.
# Usage: over_4gib.sh PATH/TO/trelvar2kml-cli
set -euo pipefail
cli="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((1024 * 1024)) ]; then
    echo "SKIPPED: only $free_kib KiB free in $work"
    exit 77
fi

# 19 bytes of coordinates per point: 230 million points make a document of about 4.4 GB.
points=230000000
log() { (yes "55.7558 37.6173" || true) | head -n "$points"; }  # yes ends by SIGPIPE
log | "$cli" -n big --format kmz -o - - >"$work/piped.kmz"
log | "$cli" -n big -o "$work/file.kmz" -

for archive in piped file; do
    echo "== $archive.kmz: $(stat -c %s "$work/$archive.kmz") bytes"
    unzip -tq "$work/$archive.kmz"
    python3 - "$work/$archive.kmz" "$points" <<'PYTHON'
import sys, zipfile
archive, points = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(archive) as z:
    (entry,) = z.infolist()
    assert entry.filename == "doc.kml", entry.filename
    assert entry.file_size > 2**32, entry.file_size
    # The coordinates alone: a tuple per point, within the header's and footer's few hundred bytes.
    assert 0 < entry.file_size - 19 * points < 1000, entry.file_size
    assert z.testzip() is None  # inflates the whole entry and checks its CRC
print("zipfile: doc.kml, %d bytes, CRC right" % entry.file_size)
PYTHON
done
