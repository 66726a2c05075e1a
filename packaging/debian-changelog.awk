# Writes CHANGELOG.md as a Debian changelog (the format of /usr/share/doc/PACKAGE/changelog.gz
# that Debian's tools read): each "## VERSION (YYYY-MM-DD)" entry becomes a stanza, its
# paragraphs and bullets become "  * " items, and continuation lines are indented beneath.
# Only released versions go in: an entry without a date ("## Unreleased") is left out with its
# text, since a Debian stanza needs a version and a date.
#   awk -v package=NAME -v maintainer="NAME <ADDRESS>" -f debian-changelog.awk CHANGELOG.md

function close_entry() {
    if (version == "")
        return
    command = "date -u -R -d " date
    command | getline stamp
    close(command)
    printf "\n -- %s  %s\n", maintainer, stamp
    version = ""
}

/^## / {
    close_entry()
    if ($3 !~ /^\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/ || NF != 3)
        next
    version = $2
    date = $3
    gsub(/[()]/, "", date)
    if (entries++)
        print ""
    printf "%s (%s) stable; urgency=medium\n\n", package, version
    item_open = 0
    next
}
version == "" { next }
/^[[:space:]]*$/ { item_open = 0; next }
/^- / { print "  * " substr($0, 3); item_open = 1; next }
{
    line = $0
    sub(/^[[:space:]]+/, "", line)
    print (item_open ? "    " : "  * ") line
    item_open = 1
}
END { close_entry() }
