// Pure text rules: XML text repair, the error table and its display, and the names proposed
// from a log's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "base/in_out_error.h"
#include "document/xml_text.h"
#include "request/output_name.h"
#include "test_support.h"

namespace trelvar {
namespace {

// Each test here walks a table of inputs and expected results through one text function, or
// through a pair that must agree on where a name is split. The tests share no state, so a new rule
// or edge case is normally one more row. Rows under _WIN32 and its #else give the same kind of
// input different answers, because the two systems separate folders differently. Nearly everything
// is plain text work; only the path expansion tests depend on the current folder or on real
// folders and links.
struct TextCase {
    // A std::string rather than a char pointer, so that a row can carry a zero byte inside its
    // text.
    std::string in;
    std::string out;
};

TEST(XmlText, RepairsWhatXmlCannotHoldAndKeepsTheRest) {
    // Markup characters are escaped but quotes stay, control characters and U+FFFE/U+FFFF vanish,
    // and broken UTF-8 becomes U+FFFD (EF BF BD). A cut-off but so far valid sequence gives one
    // mark: E2 82 yields one. Bytes that can begin no valid sequence give one each: ED A0 80
    // yields three. The literal before "A" is split because the hex escape would otherwise take
    // the A as a further digit.
    const TextCase cases[] = {
        {"55.755800", "55.755800"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {"quote\"apos'", "quote\"apos'"},
        {"tab\there", "tab\there"},
        {"bell\x07nul", "bellnul"},
        {std::string("a\0b", 3), "ab"},
        {"del\x7F", "del\x7F"},
        {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\xB8\xD1\x80"},  // Cyrillic
        {"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80"},                  // U+1F680
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // U+20AC
        {"\xC9", "\xEF\xBF\xBD"},                                  // Latin-1 e-acute
        {"x\xC9y", "x\xEF\xBF\xBDy"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"\xF0\x9F\x9A", "\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", ""},  // non-characters
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Text already in the output must survive, since the function appends.
        std::string out = "prefix:";
        AppendXmlText(out, c.in);
        // PrintToString keeps the message readable when the input is not valid UTF-8.
        EXPECT_EQ(out, "prefix:" + c.out) << "input bytes: " << ::testing::PrintToString(c.in);
    }
}

TEST(InOutError, MessagesFollowTheTable) {
    // A code with words in the table shows them alone; the last three have none and fall back to
    // "I/O error" and the number.
    const std::pair<int, std::string> cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {112, "I/O error 112"},
        {1117, "I/O error 1117"},
    };
    for (const auto& [code, message] : cases) {
        // The system code 0 and the path must not show up in what().
        const EInOutError error(code, 0, "/x");
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.code(), code);
    }
}

TEST(InOutError, ErrorBoxAppendsAPeriodOnlyAfterCharactersAboveIt) {
    // The last byte is compared with "." (2E): "?" (3F), ":" (3A) and "/" (2F) lie above it and
    // get a period, while "!" (21), ")" (29), "-" (2D) and a space (20) do not. The comparison
    // must be unsigned, or the final B0 of the Cyrillic letter would count as negative and get
    // none. Empty text stays empty.
    const TextCase cases[] = {
        {"I/O error 32", "I/O error 32."},
        {"File not found", "File not found."},
        {"Done.", "Done."},
        {"Really!", "Really!"},
        {"(see above)", "(see above)"},
        {"trailing ", "trailing "},
        {"What?", "What?."},
        {"path:", "path:."},
        {"a/", "a/."},
        {"", ""},
        {"\xD0\xB0", "\xD0\xB0."},
        {"x-", "x-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.in), c.out) << c.in;
}

TEST(OutputName, ExtensionIsReplacedOrAppended) {
    // Only a dot after the last separator starts an extension, so "/logs.old/track" gains ".kml"
    // instead of being cut at ".old". Of several dots the last one counts, and a bare trailing dot
    // is replaced, not doubled.
    const TextCase cases[] = {
        {"/logs/day1.log", "/logs/day1.kml"},
        {"/logs/track", "/logs/track.kml"},
        {"/logs.old/track", "/logs.old/track.kml"},
        {"/logs/track.", "/logs/track.kml"},
        {"/logs/a.b.log", "/logs/a.b.kml"},
        {"day1.LOG", "day1.kml"},
        {"/logs/.log", "/logs/.kml"},
        {"", ".kml"},
#ifdef _WIN32
        // A backslash, "/" and a drive's ":" all end the folder part.
        {"C:\\logs\\day1.log", "C:\\logs\\day1.kml"},
        {"C:\\logs.old\\track", "C:\\logs.old\\track.kml"},
        {"C:\\logs.old/track", "C:\\logs.old/track.kml"},
        {"D:track", "D:track.kml"},
        {"a.b:track", "a.b:track.kml"},
        {"\\\\server\\share.d\\day1", "\\\\server\\share.d\\day1.kml"},
#else
        // Only "/" separates: a backslash or ":" is part of a Linux file name.
        {"logs.old\\track", "logs.kml"},
        {"a.b:track", "a.kml"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposeOutputName(c.in), c.out) << c.in;
}

TEST(OutputName, DefaultTrackNameIsTheFileNameWithoutExtension) {
    // The name is what lies between the last separator and the last dot after it, so "a.b.log"
    // keeps "a.b".
    const TextCase cases[] = {
        {"/logs/day1.log", "day1"},         {"day1.log", "day1"},
        {"/logs.old/track", "track"},       {"a.b.log", "a.b"},
        {"/logs/\xD0\xB0.log", "\xD0\xB0"},
#ifdef _WIN32
        {"C:\\logs\\day1.log", "day1"},     {"C:day1.log", "day1"},
        {"C:\\logs.old/track", "track"},    {"\\\\server\\share\\a.b.log", "a.b"},
#else
        {"logs\\day1.log", "logs\\day1"},   {"C:day1.log", "C:day1"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultTrackName(c.in), c.out) << c.in;
}

// The window takes a leading "." for the extension's; the command line keeps it in the name.
TEST(OutputName, ALeadingDotIsPartOfTheNameOnlyWhenAsked) {
    struct Case {
        const char* in;
        const char* window_output;
        const char* window_name;
        const char* cli_output;
        const char* cli_name;
    };
    // The two readings differ only where the leading dot is also the last one: ".a.log" has a
    // later dot and gives ".a" both ways. Leading means first in the file name, not in the whole
    // path, as "/x.d/.morning" shows.
    const Case cases[] = {
        {".morning", ".kml", "", ".morning.kml", ".morning"},
        {".log", ".kml", "", ".log.kml", ".log"},
        {"logs/.a.log", "logs/.a.kml", ".a", "logs/.a.kml", ".a"},
        {"/x.d/.morning", "/x.d/.kml", "", "/x.d/.morning.kml", ".morning"},
        {"day1.log", "day1.kml", "day1", "day1.kml", "day1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ProposeOutputName(c.in), c.window_output);
        EXPECT_EQ(DefaultTrackName(c.in), c.window_name);
        // The format is spelled out only to reach the argument after it.
        EXPECT_EQ(ProposeOutputName(c.in, TrackFormat::kKml, LeadingDot::kPartOfName),
                  c.cli_output);
        EXPECT_EQ(DefaultTrackName(c.in, LeadingDot::kPartOfName), c.cli_name);
    }
}

TEST(OutputName, ExpandPathResolvesAgainstTheCurrentFolder) {
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(ExpandPath("day1.log"), cwd / "day1.log");
    // The ".." cancels "a" although the test never creates such a folder.
    EXPECT_EQ(ExpandPath("./a/../day1.log"), cwd / "day1.log");
#ifdef _WIN32
    // A name rooted without a drive is on the current folder's drive, and "/" separates too.
    EXPECT_EQ(ExpandPath("/x/./y/../z.log").native(), (cwd.root_name() / "\\x\\z.log").native());
    // Compared as native text because path equality on Windows treats "/" and a backslash as equal
    // and would hide a separator left unconverted.
    EXPECT_EQ(ExpandPath("a/b\\..\\c.log").native(), (cwd / "a\\c.log").native());
#else
    EXPECT_EQ(ExpandPath("/x/./y/../z.log"), std::filesystem::path("/x/z.log"));
#endif
    // An empty name stays empty and does not turn into the current folder.
    EXPECT_EQ(ExpandPath(""), std::filesystem::path());
}

#ifndef _WIN32
// "w/lnk" leads to "a/deep/sub": "w/lnk/.." is "a/deep", as the system opens it. Links that no
// ".." follows stay as typed. (Windows takes ".." off the name before it looks at any link, as
// GetFullPathNameW does, and Wine makes no links: Linux only.)
TEST(OutputName, ExpandPathTakesDotDotAfterALinkAsTheSystemDoes) {
    namespace fs = std::filesystem;
    const testing::ScratchDir dir;
    fs::create_directories(dir / "w");
    fs::create_directories(dir / "a" / "deep" / "sub" / "x");
    // A relative target is resolved from the folder holding the link, here "w", so it reaches
    // "a/deep/sub".
    fs::create_directory_symlink("../a/deep/sub", dir / "w" / "lnk");
    fs::create_directory_symlink(dir / "w" / "lnk" / "x", dir / "w" / "abs");  // link to a link
    const fs::path d = dir.path();
    // For "w/abs/../../trip.log", "abs" leads through "lnk" to "a/deep/sub/x", and two steps up
    // give "a/deep"; cancelling names as text would give the scratch folder itself. In
    // "w/lnk/x/.." the ".." follows a real folder, so "lnk" stays as typed. A missing folder
    // before ".." is cancelled as text.
    const struct {
        fs::path typed;
        fs::path expanded;
    } cases[] = {
        {d / "w/lnk/../trip.log", d / "a/deep/trip.log"},
        {d / "w/lnk/../../trip.log", d / "a/trip.log"},
        {d / "w/lnk/x/../trip.log", d / "w/lnk/trip.log"},
        {d / "w/abs/../../trip.log", d / "a/deep/trip.log"},
        {d / "w/lnk/trip.log", d / "w/lnk/trip.log"},
        {d / "w/./missing/../trip.log", d / "w/trip.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPath(c.typed.string()), c.expanded) << c.typed;
}

#endif

TEST(InOutError, TheCommandLineHasWordsForCodesTheTableShowsByNumber) {
    // Codes 2 and 101 give empty words because their messages already say what happened.
    const std::pair<int, const char*> cases[] = {
        {32, "in use by another conversion"},
        {109, "broken pipe"},
        {223, "file too large"},
        {1117, "device error"},
        {2, ""},
        {101, ""},
    };
    for (const auto& [code, words] : cases)
        EXPECT_EQ(InOutErrorWords(code), words) << code;
}

}  // namespace
}  // namespace trelvar
