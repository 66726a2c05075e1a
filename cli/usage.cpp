// The text of --help: what the options table says of each option, between the words about the
// run as a whole.
#include <algorithm>
#include <cstddef>

#include "options.h"

namespace trelvar::cli {

// Joins three pieces in order: a fixed introduction, one entry per row of OptionTable(), and fixed
// closing notes. Only the middle piece follows the table, so a new row appears here by itself,
// while whatever the prose says about an option has to be edited by hand. Nothing wraps the text:
// every line break is one typed in a literal or added after a row.
std::string Usage() {
    // The program's name is spelled out in these literals, not taken from kProgram, so renaming
    // the program means changing them too. The neighbouring literals join into one string with
    // nothing between them, so each line has to carry its own "\n".
    std::string text =
        "Usage: trelvar2kml-cli [OPTION...] LOG...\n"
        "Convert Trelvar 3.0 track logs to KML files that Google Earth shows as one\n"
        "path (or KMZ, the same packed small), or to GPX 1.1 tracks with the times of\n"
        "the points.\n"
        "\n"
        "Each LOG becomes LOG with its extension replaced by .kml (by .gpx or .kmz with\n"
        "--format gpx or kmz); a leading dot is no extension (.morning gives\n"
        ".morning.kml).\n"
        "\"-\" as LOG reads standard input and writes standard output unless -o is\n"
        "given; its track is named after -o's file. A LOG that is not a regular file\n"
        "(a pipe, a device) needs -o; among several LOGs it fails alone. On Windows,\n"
        "* and ? in a LOG are expanded as the system lists the files, and /? is --help.\n"
        "\n";
    // The help texts start after 30 characters. The indent and the short form take 6 of them and
    // at least one space must follow, which leaves 23 for "--", the long name and its value. It is
    // a std::size_t so that std::max below sees one type.
    constexpr std::size_t kHelpColumn = 30;
    // The rows are shown in the table's order and none is skipped, so that order is also the
    // reader's.
    for (const OptionRow& row : OptionTable()) {
        std::string line = "  ";
        // Both branches give four characters ("-f, " or four spaces), which keeps the long names
        // in one column. The braces build the string from single characters.
        line += row.short_name != 0 ? std::string{'-', row.short_name, ',', ' '} : "    ";
        line += std::string("--") + row.long_name;
        // A null value_name marks a plain switch and must not reach the std::string constructor.
        // long_name and help are used unchecked, so every row has to set both.
        if (row.value_name != nullptr)
            line += std::string(" ") + row.value_name;
        // Pads the entry to the help column, but by at least one space. The short name f with the
        // long name force gives "  -f, --force", 13 characters, so 17 spaces follow. An entry of
        // 34 characters becomes 35 and its help starts further right; resizing to a bare 30 would
        // cut its end off.
        line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
        // Only the first line of a help text is aligned by the padding. One that holds a line
        // break has to bring its own 30 spaces for the next line.
        text += line + row.help + "\n";
    }
    // The defaults, colours and sample messages below are typed copies of what other code does.
    // Nothing here ties them to it, so a change of the merge palette, for instance, has to be
    // repeated in this text.
    text +=
        "\n"
        "Formats: an output named *.gpx (in any case) is GPX 1.1, *.kmz is KMZ (a ZIP\n"
        "archive whose one entry, doc.kml, holds the KML document deflated), any other\n"
        "KML; --format overrides the name (and asks for GPX or KMZ on standard output).\n"
        "A line's longitude runs to its second space, or to its end when it has one\n"
        "space; a UTF-8 byte-order mark at the log's start is skipped. GPX reads a\n"
        "line's first two fields as numbers (plain decimals, latitude -90..90,\n"
        "longitude -180..180 with 180 written as -180) and its third and fourth, such\n"
        "as 2008-06-01 12:00:00, as the point's time: UTC, unless --utc-offset gives\n"
        "the log's local clock. Lines that give no point (in KML too) or, in GPX, no\n"
        "time are listed on standard error after the conversion, which still succeeds:\n"
        "  trelvar2kml-cli: day2.log: 3 lines gave no point (lines 4, 6, 7)\n"
        "KML keeps such a line's pieces as they stand (95 37.6 gives 37.6,95,0; decimal\n"
        "commas give five values), which readers may draw anywhere. --skip-bad-lines\n"
        "leaves them out of KML, as GPX, the animated track and --simplify do anyway.\n"
        "--line-color and --line-width style the KML line; with GPX they are refused.\n"
        "\n"
        "--split-gap (90s, 5m, 2h; a plain number is seconds) and --split-distance (500m,\n"
        "2km; a plain number is metres, along the great circle) start a new segment\n"
        "where consecutive points lie further apart: one LineString per segment in KML,\n"
        "one trkseg in GPX. A gap of exactly DURATION, or a time going backwards, does\n"
        "not split. --marks adds \"Start\" and \"End\" at the walk's ends. --animate adds\n"
        "a gx:Track per segment for Google Earth's time slider; refused with GPX. Most\n"
        "of these read the log more than once: a pipe or standard input is then copied\n"
        "to a temporary file (beside the output, else in the system's temporary folder).\n"
        "--simplify (5m, 0.01km; a plain number is metres) drops points within DISTANCE\n"
        "of the kept segment around them, keeping each segment's ends; the kept points\n"
        "are written as they stood, and lines that give no point are left out.\n"
        "\n"
        "--merge writes every LOG into the one document -o names, which -n names (by\n"
        "default -o's file name without its extension): a KML Folder per LOG, named\n"
        "after it (\"standard input\" for -), holding its Placemarks, in the order of\n"
        "the LOGs; the lines take eight colours in turn (red e6194b, green 3cb44b, blue\n"
        "4363d8, orange f58231, purple 911eb4, cyan 42d4f4, magenta f032e6, yellow\n"
        "ffe119) unless --line-color gives one for all; KMZ is that KML deflated. GPX\n"
        "gets a trk per LOG, every wpt (--marks) before them. Each LOG goes to a\n"
        "temporary part first, joined once complete: a LOG that fails is reported in\n"
        "its place and left out, and the document is written when any LOG converted.\n"
        "The other options apply to each LOG as to a single one.\n"
        "\n"
        "--summary prints one line per log after its conversion (here wrapped):\n"
        "  day1.log -> day1.kml: 60 points, 0 lines without a point, 1.21 km,\n"
        "  lat 55.749300..55.753907, lon 37.612800..37.624800,\n"
        "  2008-06-01T12:00:00Z..2008-06-01T12:14:45Z\n"
        "the length along the track, the smallest box (across the 180th meridian its\n"
        "west bound is greater than its east), and the time range when there are\n"
        "times. --dry-run reads the logs and writes nothing; it makes the real run's\n"
        "plan and refuses what it refuses (below), but does not check whether outputs\n"
        "exist and reads pipes without -o.\n"
        "\n"
        "Examples:\n"
        "  trelvar2kml-cli -o day1.gpx day1.log\n"
        "  trelvar2kml-cli --line-color ff0000 --line-width 4 day1.log\n"
        "  trelvar2kml-cli --animate --split-gap 5m --marks day1.log\n"
        "  trelvar2kml-cli --summary --dry-run *.log\n"
        "  trelvar2kml-cli --merge -o week.kml logs/*.log\n"
        "\n"
        "An output is written to a temporary file in its folder and moved into place once\n"
        "complete; an interrupted or failed conversion leaves any earlier file as it was.\n"
        "A replaced file keeps its permissions; through a symbolic link, the link's target is\n"
        "replaced. Standard output and devices are written directly.\n"
        "Before converting, the run works out every output: a LOG whose output is another\n"
        "LOG's output or one of the LOGs (existing yet or not) is refused, and nothing of\n"
        "it is written. With -j, logs are converted side by side; the messages of each\n"
        "LOG still come together, in the order of the LOGs and as with -j 1.\n"
        "\n"
        "Exit status: 0 when every log converted, 1 when any failed or its messages\n"
        "could not be written, 2 for a usage error.\n";
    // The text already ends with a line break; a caller that adds one prints an empty line.
    return text;
}

}  // namespace trelvar::cli
