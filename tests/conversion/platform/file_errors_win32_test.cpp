// The Windows file layer for real: share modes against a second process (file_holder), the
// system's error codes as the program reports them, the questions about paths, and names that
// are long or outside the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "pipeline/convert_track.h"
#include "base/in_out_error.h"
#include "base/path_text.h"
#include "failing_conversion.h"
#include "held_by_other_process.h"
#include "platform/file_io.h"
#include "platform/win32/file_io_win32.h"
#include "request/output_name.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

using testing::ConvertExpectingFailure;
using testing::HeldByOtherProcess;
using testing::kOldOutput;
using testing::kOneFixLog;
const std::string kDocument = ExpectedDocument("T", " 37.617300,55.755800,0 ");

// True when no process holds path open: the conversion released it.
bool Released(const fs::path& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

struct HeldCase {
    const char* label;
    const char* held;     // "in.log" or "out.kml"
    const wchar_t* mode;  // how file_holder holds it
    bool output_existed;
};

TEST(Win32FileErrors, FilesHeldByAnotherProcessAreRefusedWith32AndLeftAlone) {
    const HeldCase cases[] = {
        {"output being written by another conversion", "out.kml", L"write", true},
        {"output read by another program", "out.kml", L"read", true},
        {"log held open for writing", "in.log", L"edit", false},
        {"log being written", "in.log", L"write", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "in.log", kOneFixLog);
        if (c.output_existed)
            WriteAll(dir / "out.kml", kOldOutput);
        {
            HeldByOtherProcess other(dir / c.held, c.mode);
            ASSERT_EQ(other.reply(), "held\n");
            const EInOutError e = ConvertExpectingFailure(dir / "in.log", dir / "out.kml");
            EXPECT_EQ(e.code(), 32);
            EXPECT_STREQ(e.what(), "I/O error 32");
            EXPECT_EQ(e.os_error(), ERROR_SHARING_VIOLATION);
        }
        if (c.output_existed) {
            EXPECT_EQ(ReadAll(dir / "out.kml"), kOldOutput);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.kml"));
        }
        EXPECT_TRUE(Released(dir / "in.log"));
    }
}

// Shared with writers too (the command line's way), a log another program is writing is read
// as it stands; only a program that shares it with nobody keeps it.
TEST(Win32FileErrors, ALogSharedWithWritersIsReadWhileAnotherProgramWritesIt) {
    for (const wchar_t* mode : {L"write", L"edit"}) {
        ScratchDir dir;
        WriteAll(dir / "in.log", kOneFixLog);
        HeldByOtherProcess other(dir / "in.log", mode);
        ASSERT_EQ(other.reply(), "held\n");
        InputFile log = InputFile::Open(dir / "in.log", LogSharing::kReadersAndWriters);
        char buffer[256];
        const std::size_t n = log.Read(buffer);
        EXPECT_EQ(std::string(buffer, n), kOneFixLog);
    }
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    HeldByOtherProcess other(dir / "in.log", L"alone");
    ASSERT_EQ(other.reply(), "held\n");
    try {
        InputFile::Open(dir / "in.log", LogSharing::kReadersAndWriters);
        ADD_FAILURE() << "opened a file shared with nobody";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), 32);
        EXPECT_EQ(SystemErrorWords(e.os_error()), "in use by another program");
    }
}

TEST(Win32FileErrors, LogReadByAnotherConversionCanBeReadToo) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    HeldByOtherProcess reader(dir / "in.log", L"read");
    ASSERT_EQ(reader.reply(), "held\n");
    ConvertTrack(dir / "in.log", dir / "out.kml", "T", nullptr);
    EXPECT_EQ(ReadAll(dir / "out.kml"), kDocument);
}

TEST(Win32FileErrors, ASecondWriterIsRefused) {
    ScratchDir dir;
    WriteAll(dir / "out.kml", kOldOutput);
    OutputFile first = OutputFile::Create(dir / "out.kml");
    HeldByOtherProcess second(dir / "out.kml", L"write");
    EXPECT_EQ(second.reply(), "error 32\n");
}

TEST(Win32FileErrors, OutputNamingTheLogItselfLeavesTheLogIntact) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    for (const char* output : {"in.log", "IN.LOG", "folder/../in.log"}) {
        fs::create_directory(dir / "folder");
        const EInOutError e = ConvertExpectingFailure(dir / "in.log", dir / output);
        EXPECT_EQ(e.code(), 32) << output;
    }
}

// The shell opens a redirected standard input shared for writing, so the share modes do not
// keep an output naming that file from emptying the log being read.
TEST(Win32FileErrors, OutputNamingTheStandardInputLogIsRefused) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    const HANDLE log =
        ::CreateFileW((dir / "in.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, log);
    int code = 0;
    try {
        InputFile input = InputFile::StandardInput();  // first, as the command line does
        ConvertTrack(std::move(input), OutputFile::Create(dir / "IN.log"), "T", nullptr);
    } catch (const EInOutError& e) {
        code = e.code();
    }
    ::SetStdHandle(STD_INPUT_HANDLE, saved);
    ::CloseHandle(log);
    EXPECT_EQ(code, 32);
    EXPECT_EQ(ReadAll(dir / "in.log"), kOneFixLog);
}

struct PathCase {
    const char* label;
    const char* log;     // relative to the scratch folder
    const char* output;  // relative to the scratch folder
    int code;
    const char* message;
};

TEST(Win32FileErrors, SystemCodesArePassedOn) {
    const PathCase cases[] = {
        {"missing log", "gone.log", "out.kml", 2, "File not found"},
        {"log in a missing folder", "no/x.log", "out.kml", 3, "Invalid filename"},
        {"output in a missing folder", "in.log", "no/such/out.kml", 3, "Invalid filename"},
        {"log that is a folder", "folder", "out.kml", 5, "File access denied"},
        {"output that is a folder", "in.log", "folder", 5, "File access denied"},
        {"a character no name may hold", "in.log", "a<b.kml", 123, "I/O error 123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "in.log", kOneFixLog);
        fs::create_directory(dir / "folder");
        const EInOutError e = ConvertExpectingFailure(dir / c.log, dir / c.output);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.os_error(), c.code);
        EXPECT_FALSE(fs::exists(dir / "out.kml"));
        EXPECT_TRUE(Released(dir / "in.log"));
    }
}

// Wine keeps the read-only attribute in the Linux permission bits, which root ignores; so under
// Wine this needs an ordinary user (build-windows.sh runs it as one when the tests run as root).
TEST(Win32FileErrors, ReadOnlyOutputIsAccessDeniedAndUntouched) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    WriteAll(dir / "readonly.kml", kOldOutput);
    ASSERT_TRUE(::SetFileAttributesW((dir / "readonly.kml").c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE probe = ::CreateFileW((dir / "readonly.kml").c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        ::SetFileAttributesW((dir / "readonly.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user may write read-only files (Wine run as root)";
    }
    const EInOutError e = ConvertExpectingFailure(dir / "in.log", dir / "readonly.kml");
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
    EXPECT_EQ(ReadAll(dir / "readonly.kml"), kOldOutput);
    EXPECT_TRUE(Released(dir / "in.log"));
    ::SetFileAttributesW((dir / "readonly.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32FileErrors, FullDiskIsIoError112) {
    // Wine maps the Linux root to drive Z:, so its full device fills at once.
    const fs::path full = L"Z:\\dev\\full";
    const HANDLE probe = ::CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no full device (not under Wine): " << ::GetLastError();
    ::CloseHandle(probe);
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    const EInOutError e = ConvertExpectingFailure(dir / "in.log", full);
    EXPECT_EQ(e.code(), 112);
    EXPECT_STREQ(e.what(), "I/O error 112");
    EXPECT_TRUE(Released(dir / "in.log"));
}

// The codes the system gives on Windows are the program's codes; only a failure without a code
// gets one (1117), so it never reads as success.
TEST(SystemErrorMapping, WindowsCodesArePassedOnUnchanged) {
    const std::pair<int, int> cases[] = {
        {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3},     {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},  {ERROR_SHARING_VIOLATION, 32}, {ERROR_DISK_FULL, 112},
        {ERROR_INVALID_NAME, 123}, {ERROR_LOCK_VIOLATION, 33},    {0, 1117},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(InOutCodeForSystemError(error, "C:\\x"), code) << "error " << error;
}

// The system's code for a refused hold of an existing output, 0 when it was held.
int HoldRefused(const fs::path& path) {
    try {
        OutputFile::HoldExisting(path);
    } catch (const EInOutError& e) {
        return e.os_error();
    }
    return 0;
}

TEST(PathQuestions, ExistenceSameFileAndHolding) {
    ScratchDir dir;
    WriteAll(dir / "a.kml", "a");
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(FileExists(dir / "a.kml"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "none"));
    // Names differing in case, separators or ".." are the same file on Windows.
    EXPECT_TRUE(SameFile(dir / "a.kml", dir / "A.KML"));
    EXPECT_TRUE(SameFile(dir / "a.kml", fs::path((dir / "folder/../a.kml").native())));
    EXPECT_FALSE(SameFile(dir / "a.kml", dir / "none"));
    {
        HeldByOtherProcess conversion(dir / "a.kml", L"write");
        ASSERT_EQ(conversion.reply(), "held\n");
        EXPECT_TRUE(SameFile(dir / "a.kml", dir / "A.kml")) << "asking must not need access";
        EXPECT_EQ(HoldRefused(dir / "a.kml"), ERROR_SHARING_VIOLATION);
    }
    EXPECT_TRUE(fs::exists(dir / "a.kml"));

    // The read-only attribute refuses the hold even where Wine run by root would open the file.
    WriteAll(dir / "readonly.kml", "r");
    ASSERT_TRUE(::SetFileAttributesW((dir / "readonly.kml").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(HoldRefused(dir / "readonly.kml"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadAll(dir / "readonly.kml"), "r");
    ::SetFileAttributesW((dir / "readonly.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(HoldRefused(dir / "a.kml"), 0);
    EXPECT_NE(HoldRefused(dir / "folder"), 0);
}

// A program reading the output (a viewer) blocks its replacement unless it shares deletion as
// well as writing; the hold asks for that access, so such a viewer is refused there (32), and
// one that shares it is let through, to be met by the move: the file replaced, or, where the
// system replaces no open file (Wine, NTFS), refused with 32 and left as it was.
TEST(PathQuestions, AHoldAsksForTheAccessTheMoveNeeds) {
    const struct {
        const wchar_t* mode;
        DWORD refused;
    } cases[] = {
        {L"r/r", ERROR_SHARING_VIOLATION},
        {L"r/rw", ERROR_SHARING_VIOLATION},
        {L"r/rwd", 0},
        {L"r/-", ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.mode).string());
        ScratchDir dir;
        WriteAll(dir / "a.kml", "old");
        HeldByOtherProcess viewer(dir / "a.kml", c.mode);
        ASSERT_EQ(viewer.reply(), "held\n");
        EXPECT_EQ(HoldRefused(dir / "a.kml"), static_cast<int>(c.refused));
        if (c.refused != 0)
            continue;
        OutputFile held = OutputFile::HoldExisting(dir / "a.kml");
        OutputFile temporary = OutputFile::CreateTemporary(dir / "a.kml");
        const fs::path temporary_path = temporary.path();
        temporary.Write("new");
        temporary.Close();
        try {
            held.ReplaceHeldBy(temporary_path);
            EXPECT_EQ(ReadAll(dir / "a.kml"), "new");
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), 32);
            EXPECT_EQ(e.os_error(), ERROR_SHARING_VIOLATION);
            EXPECT_TRUE(RemoveFile(temporary_path));
            EXPECT_EQ(ReadAll(dir / "a.kml"), "old");
        }
    }
}

// A new output never replaces a file that came to its name: MoveFileExW without replacing
// refuses it, and the temporary file stays for its owner to remove.
TEST(PathQuestions, AMoveThatReplacesNothing) {
    ScratchDir dir;
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "a file came" : "nothing came");
        const fs::path to = dir / (taken ? "taken.kml" : "free.kml");
        OutputFile temporary = OutputFile::CreateTemporary(to);
        const fs::path from = temporary.path();
        temporary.Write("new");
        temporary.Close();
        if (taken)
            WriteAll(to, "newcomer");
        EXPECT_EQ(MoveFileIfAbsent(from, to), !taken);
        EXPECT_EQ(ReadAll(to), taken ? "newcomer" : "new");
        EXPECT_EQ(fs::exists(from), taken);
        RemoveFile(from);
    }
}

// The questions the command line asks before it replaces an output: what a name is, which
// file it is however spelled, and the temporary file moved over a held output.
TEST(PathQuestions, KindKeyAndReplacementOfAHeldOutput) {
    ScratchDir dir;
    WriteAll(dir / "a.kml", "old");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(KindOfFile(dir / "a.kml"), FileKind::kRegular);
    EXPECT_EQ(KindOfFile(dir / "folder"), FileKind::kFolder);
    EXPECT_EQ(KindOfFile(L"NUL"), FileKind::kOther);
    EXPECT_EQ(KindOfFile(dir / "none"), FileKind::kNone);
    EXPECT_EQ(FileKeyOf(dir / "a.kml"), FileKeyOf(dir / "folder/../A.KML"));
    EXPECT_NE(FileKeyOf(dir / "a.kml"), FileKeyOf(dir / "folder"));
    EXPECT_FALSE(FileKeyOf(dir / "none"));
    EXPECT_EQ(FollowFileLinks(dir / "a.kml"), dir / "a.kml");

    ASSERT_TRUE(::SetFileAttributesW((dir / "a.kml").c_str(), FILE_ATTRIBUTE_HIDDEN));
    OutputFile held = OutputFile::HoldExisting(dir / "a.kml");
    {
        HeldByOtherProcess other(dir / "a.kml", L"write");
        EXPECT_EQ(other.reply(), "error 32\n") << "a held output is no other conversion's";
    }
    OutputFile temporary = OutputFile::CreateTemporary(dir / "a.kml");
    const fs::path temporary_path = temporary.path();
    EXPECT_EQ(temporary_path.parent_path(), dir.path());
    CopyFilePermissions(dir / "a.kml", temporary_path);
    temporary.Write("new");
    temporary.Close();
    held.ReplaceHeldBy(temporary_path);
    EXPECT_EQ(ReadAll(dir / "a.kml"), "new");
    EXPECT_NE(::GetFileAttributesW((dir / "a.kml").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(fs::exists(temporary_path));
    EXPECT_TRUE(Released(dir / "a.kml"));

    OutputFile removed = OutputFile::CreateTemporary(dir / "b.kml");
    const fs::path removed_path = removed.path();
    removed.Close();
    EXPECT_TRUE(RemoveFile(removed_path));
    EXPECT_FALSE(fs::exists(removed_path));
    EXPECT_THROW(MoveFileOver(dir / "none", dir / "c.kml"), EInOutError);
}

struct LongPathCase {
    const char* label;
    std::wstring in;
    std::wstring out;
};

TEST(LongPaths, EveryNameGetsTheExtendedPrefix) {
    const std::wstring cwd = fs::current_path().native();
    const LongPathCase cases[] = {
        {"drive", L"C:\\logs\\day1.log", L"\\\\?\\C:\\logs\\day1.log"},
        {"\"/\" separators and \"..\"", L"C:/logs/old/../day1.log", L"\\\\?\\C:\\logs\\day1.log"},
        {"network share", L"\\\\server\\share\\day1.log", L"\\\\?\\UNC\\server\\share\\day1.log"},
        {"share with \"/\"", L"//server/share/day1.log", L"\\\\?\\UNC\\server\\share\\day1.log"},
        {"relative name", L"day1.log", L"\\\\?\\" + cwd + L"\\day1.log"},
        {"already prefixed", L"\\\\?\\C:\\x\\..\\y", L"\\\\?\\C:\\x\\..\\y"},
        {"device", L"\\\\.\\pipe\\p", L"\\\\.\\pipe\\p"},
        {"empty", L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtendedLengthPath(c.in), c.out) << c.label;
}

TEST(LongPaths, ConversionWorksPastTheOldLimit) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    fs::path folder = dir.path();
    for (int i = 0; i < 6; ++i)
        folder /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(fs::create_directories(ExtendedLengthPath(folder)));
    const fs::path out = folder / "out.kml";
    ASSERT_GT(out.native().size(), 259u);
    ConvertTrack(dir / "in.log", out, "T", nullptr);
    EXPECT_TRUE(FileExists(out));
    EXPECT_EQ(ReadAll(ExtendedLengthPath(out)), kDocument);
    EXPECT_TRUE(RemoveFile(out));
}

// Names travel as UTF-8 inside the program and as UTF-16 to the system, so names the ANSI
// code page cannot hold work like any other.
TEST(UnicodeNames, NamesOutsideTheCodePageConvert) {
    const char* const logs[] = {
        "\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C.log",  // Cyrillic
        "\xE6\x97\xA5\xE6\x9C\xAC.log",          // CJK
        "\xF0\x9F\x9A\x80 trip.log",             // outside the BMP
    };
    for (const char* log : logs) {
        ScratchDir dir;
        const std::string log_name = PathToUtf8(dir.path()) + "\\" + log;
        WriteAll(Utf8ToPath(log_name), kOneFixLog);
        const fs::path out = ExpandPath(ProposeOutputName(log_name));
        const std::string track = DefaultTrackName(log_name);
        ConvertTrack(ExpandPath(log_name), out, track, nullptr);
        EXPECT_EQ(out.filename().extension(), ".kml");
        EXPECT_EQ(ReadAll(out), ExpectedDocument(track, " 37.617300,55.755800,0 ")) << log;
    }
}

}  // namespace
}  // namespace trelvar
