#!/usr/bin/env bash
# Fails when trelvar2kml-cli --help lists an option that the manual page or the bash
# completion does not know, so that the two keep up as options are added.
#   check-option-docs.sh PROGRAM MANPAGE COMPLETION
set -euo pipefail
program="$1" manpage="$2" completion="$3"

# The option column of --help: lines that start with spaces and a dash.
options="$("$program" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' |
    tr -d ' ,' | sort -u)"
[ -n "$options" ] || { echo "no options found in $program --help"; exit 1; }

# Only the OPTIONS section counts: an option merely named in an example is not described.
options_section="$(awk '/^\.SH /{inside = ($2 == "OPTIONS")} inside' "$manpage")"
completion_words=" $(grep -E '^ *local options=' "$completion" | sed -E 's/.*="([^"]*)".*/\1/') "
missing=0
for option in $options; do
    # roff writes a dash as \-; the option must not merely start a longer word.
    pattern="${option//-/\\\\-}([^A-Za-z0-9-]|\$)"
    if ! grep -qE -- "$pattern" <<<"$options_section"; then
        echo "the OPTIONS of $manpage do not describe $option"
        missing=1
    fi
    if [[ "$completion_words" != *" $option "* ]]; then
        echo "$completion does not complete $option"
        missing=1
    fi
done
[ "$missing" -eq 0 ] && echo "every option of --help is in the manual page and the completion:" $options
exit "$missing"
