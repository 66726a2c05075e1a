// Failures of the two files: each gives its code and message, closes what was opened, never
// touches the log, and never announces success.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "pipeline/convert_track.h"
#include "base/in_out_error.h"
#include "failing_conversion.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedDocument;
using testing::HeldLock;
using testing::ReadAll;
using testing::RunInChild;
using testing::RunUnprivileged;
using testing::ScratchDir;
using testing::WriteAll;

using testing::ConvertExpectingFailure;
using testing::kOldOutput;
using testing::kOneFixLog;

// True when nothing else holds a lock on path: the conversion released its files.
bool Unlocked(const fs::path& path) {
    // Opens the file a second time on purpose: flock locks belong to an open file description, so
    // even a lock left by this same process through another descriptor conflicts with this one. A
    // file that cannot be opened counts as not unlocked, so a missing file fails the check too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes a conflict return at once; without it a leaked lock would hang the test
    // instead of failing it.
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

TEST(FileErrors, VanishedLogIsFileNotFoundAndCreatesNoOutput) {
    ScratchDir dir;
    const EInOutError e = ConvertExpectingFailure(dir / "gone.log", dir / "out.kml");
    EXPECT_EQ(e.code(), 2);
    EXPECT_STREQ(e.what(), "File not found");
    EXPECT_EQ(e.path(), dir / "gone.log");
    EXPECT_FALSE(fs::exists(dir / "out.kml"));
}

TEST(FileErrors, LogInAMissingFolderIsInvalidFilename) {
    ScratchDir dir;
    // The system reports ENOENT here just as for a missing log, but because the folder itself is
    // absent the code is 3 and not 2.
    EXPECT_EQ(ConvertExpectingFailure(dir / "no" / "x.log", dir / "out.kml").code(), 3);
    EXPECT_FALSE(fs::exists(dir / "out.kml"));
}

TEST(FileErrors, LogThatIsAFolderIsAccessDenied) {
    ScratchDir dir;
    fs::create_directory(dir / "folder.log");
    // Linux lets a folder be opened for reading, so a successful open alone does not prove that
    // the log is a file.
    EXPECT_EQ(ConvertExpectingFailure(dir / "folder.log", dir / "out.kml").code(), 5);
    EXPECT_FALSE(fs::exists(dir / "out.kml"));
}

struct OutputCase {
    const char* label;
    const char* output;  // relative to the scratch folder
    int code;
    const char* message;
};

TEST(FileErrors, OutputThatCannotBeCreatedLeavesTheLogClosedAndUnchanged) {
    // The three rows fail for different reasons: a missing parent (ENOENT, code 3), a folder where
    // the file should go (EISDIR, code 5), and a regular file in the middle of the path (ENOTDIR,
    // code 3).
    const OutputCase cases[] = {
        {"missing folder", "no/such/out.kml", 3, "Invalid filename"},
        {"folder under the output's name", "folder", 5, "File access denied"},
        {"a file used as a folder", "in.log/out.kml", 3, "Invalid filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "in.log", kOneFixLog);
        fs::create_directory(dir / "folder");
        const EInOutError e = ConvertExpectingFailure(dir / "in.log", dir / c.output);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
        // The log is opened before the output, so it is already held when the output fails; this
        // shows that the error path lets go of it.
        EXPECT_TRUE(Unlocked(dir / "in.log"));
    }
}

TEST(FileErrors, FullDiskIsDiskFull) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    // /dev/full opens normally and refuses writes with ENOSPC, so this failure comes after both
    // files are open, unlike the cases where the output cannot be created.
    const EInOutError e = ConvertExpectingFailure(dir / "in.log", "/dev/full");
    EXPECT_EQ(e.code(), 101);
    EXPECT_STREQ(e.what(), "Disk full");
    EXPECT_TRUE(Unlocked(dir / "in.log"));
}

TEST(FileErrors, LogHeldByAWriterIsASharingViolation) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    // The lock is taken in the same process, which still conflicts because the conversion opens
    // the log for itself.
    HeldLock writer(dir / "in.log", LOCK_EX);
    ASSERT_TRUE(writer.held());
    const EInOutError e = ConvertExpectingFailure(dir / "in.log", dir / "out.kml");
    EXPECT_EQ(e.code(), 32);
    // Code 32 has no wording of its own, so the message falls back to the number.
    EXPECT_STREQ(e.what(), "I/O error 32");
    EXPECT_FALSE(fs::exists(dir / "out.kml"));
}

TEST(FileErrors, LogReadByAnotherConversionCanBeReadToo) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    // A shared lock must not stop the conversion, while the exclusive one in the test above must:
    // the log is read under a lock that other readers can share.
    HeldLock reader(dir / "in.log", LOCK_SH);
    ASSERT_TRUE(reader.held());
    ConvertTrack(dir / "in.log", dir / "out.kml", "T", nullptr);
    EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("T", " 37.617300,55.755800,0 "));
}

TEST(FileErrors, OutputInUseIsNeitherTruncatedNorWritten) {
    // Even a shared lock, as a reader would hold, must block the output, because writing needs the
    // file alone. The old text must survive, so truncation has to wait until the lock is obtained;
    // truncating as part of the open would empty a file in use.
    for (int operation : {LOCK_SH, LOCK_EX}) {
        ScratchDir dir;
        WriteAll(dir / "in.log", kOneFixLog);
        WriteAll(dir / "out.kml", kOldOutput);
        HeldLock other(dir / "out.kml", operation);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(ConvertExpectingFailure(dir / "in.log", dir / "out.kml").code(), 32);
        EXPECT_EQ(ReadAll(dir / "out.kml"), kOldOutput);
        EXPECT_TRUE(Unlocked(dir / "in.log"));
    }
}

TEST(FileErrors, OutputNamingTheLogItselfLeavesTheLogIntact) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    fs::create_symlink(dir / "in.log", dir / "link.kml");
    // By the time the output is opened the conversion already holds the log, and a lock follows
    // the file rather than its name. The direct name and the symbolic link therefore both end in a
    // sharing violation with code 32.
    for (const char* output : {"in.log", "link.kml"}) {
        EXPECT_EQ(ConvertExpectingFailure(dir / "in.log", dir / output).code(), 32) << output;
    }
}

TEST(FileErrors, PermissionProblemsAreAccessDenied) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    WriteAll(dir / "unreadable.log", kOneFixLog);
    WriteAll(dir / "readonly.kml", kOldOutput);
    fs::create_directory(dir / "locked");
    testing::OpenUpForUnprivileged(dir.path());
    fs::permissions(dir / "unreadable.log", fs::perms::none);
    // Others may read this file but not write it, so the missing write permission is what causes
    // the refusal.
    fs::permissions(dir / "readonly.kml", fs::perms::owner_read | fs::perms::others_read);
    // Others can list and enter this folder but not create anything in it, so looking up the path
    // succeeds and creating the output is what fails.
    fs::permissions(dir / "locked",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    const std::pair<fs::path, fs::path> cases[] = {
        {dir / "unreadable.log", dir / "a.kml"},
        {dir / "in.log", dir / "readonly.kml"},
        {dir / "in.log", dir / "locked" / "out.kml"},
    };
    for (const auto& [in, out] : cases) {
        // Root passes over permission bits, so the conversion runs without privileges. The lambda
        // hands back the error code, with 0 meaning that the conversion went through.
        const int code = RunUnprivileged([&] {
            try {
                ConvertTrack(in, out, "T", nullptr);
            } catch (const EInOutError& e) {
                return e.code();
            }
            return 0;
        });
        EXPECT_EQ(code, 5) << in << " -> " << out;
    }
    EXPECT_EQ(ReadAll(dir / "readonly.kml"), kOldOutput);
    EXPECT_FALSE(fs::exists(dir / "a.kml"));
}

TEST(FileErrors, TooManyOpenFiles) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    // The limit is lowered in a child process, so the test program keeps its own descriptors for
    // the tests that follow.
    const int code = RunInChild([&] {
        // Leave room for exactly one more descriptor: the log opens, the output cannot.
        const int probe = ::open("/dev/null", O_RDONLY);
        // open returns the lowest free number, and the limit is one more than the highest number
        // allowed. If probe is 5, the limit is 6: once probe is closed, the log takes 5 and the
        // output gets EMFILE, which maps to code 4.
        const rlimit limit{static_cast<rlim_t>(probe + 1), static_cast<rlim_t>(probe + 1)};
        ::close(probe);
        // 99 is none of the expected codes, so a limit that could not be set is not mistaken for a
        // conversion result.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 99;
        try {
            ConvertTrack(dir / "in.log", dir / "out.kml", "T", nullptr);
        } catch (const EInOutError& e) {
            return e.code();
        }
        return 0;
    });
    EXPECT_EQ(code, 4);
}

TEST(FileErrors, SuccessIsAnnouncedOnlyForACompleteClosedFile) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    bool announced = false;
    // The checks run inside the callback, so they see the files as they are at the moment of the
    // announcement: the document complete and both locks free.
    ConvertTrack(dir / "in.log", dir / "out.kml", "T", [&] {
        announced = true;
        EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("T", " 37.617300,55.755800,0 "));
        EXPECT_TRUE(Unlocked(dir / "out.kml"));
        EXPECT_TRUE(Unlocked(dir / "in.log"));
    });
    // Without this, a callback that was never called would skip the checks inside it and the test
    // would still pass.
    EXPECT_TRUE(announced);
}

TEST(FileErrors, ExistingOutputIsReplacedWhole) {
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    // The old output is far longer than the new document, so a missing truncation would leave a
    // tail of x characters behind it.
    WriteAll(dir / "out.kml", std::string(100000, 'x'));
    ConvertTrack(dir / "in.log", dir / "out.kml", "T", nullptr);
    EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("T", " 37.617300,55.755800,0 "));
}

// What a failed log left in the converter's buffers must not reach the next log's document.
TEST(FileErrors, AConverterServesTheNextLogAfterAFailedOne) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    ScratchDir dir;
    WriteAll(dir / "in.log", kOneFixLog);
    WriteAll(dir / "next.log", "1 2 x\r\n");
    TrackConverter converter;
    try {
        converter.Convert(dir / "in.log", "/dev/full", "T", nullptr);
        ADD_FAILURE() << "writing to /dev/full succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), io_code::kDiskFull);
    }
    // Title and coordinates both differ from the first log's, so anything left over from the
    // failed conversion would show in this document. The line "1 2 x" becomes " 2,1,0 " because
    // longitude is written first.
    converter.Convert(dir / "next.log", dir / "out.kml", "U", nullptr);
    EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("U", " 2,1,0 "));
}

TEST(SystemErrorMapping, EachErrnoGetsItsOwnMeaning) {
    ScratchDir dir;
    // Several unrelated errors share the general code 1117, while EXDEV comes back as its own
    // number.
    const std::pair<int, int> cases[] = {
        {EACCES, 5},   {EPERM, 5},       {EISDIR, 5},         {EROFS, 5},      {EMFILE, 4},
        {ENFILE, 4},   {ENOTDIR, 3},     {ENAMETOOLONG, 3},   {ENOSPC, 101},   {EDQUOT, 101},
        {EIO, 1117},   {EPIPE, 109},     {EFBIG, 223},        {ETXTBSY, 32},   {ESRCH, 1117},
        {EINTR, 1117}, {ENETDOWN, 1117}, {ENETUNREACH, 1117}, {EISCONN, 1117}, {EXDEV, EXDEV},
    };
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(InOutCodeForSystemError(error, dir / "x"), code) << "errno " << error;
    }
    // ENOENT alone does not say what is missing, so the mapping also needs the path: with the
    // parent folder present the code is 2, with the parent missing it is 3.
    EXPECT_EQ(InOutCodeForSystemError(ENOENT, dir / "x"), 2);
    EXPECT_EQ(InOutCodeForSystemError(ENOENT, dir / "missing" / "x"), 3);
}

TEST(PathQuestions, ExistenceSameFileAndHolding) {
    ScratchDir dir;
    WriteAll(dir / "a.kml", "a");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "a.kml", dir / "link.kml");
    EXPECT_TRUE(FileExists(dir / "a.kml"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "none"));
    EXPECT_TRUE(SameFile(dir / "a.kml", dir / "link.kml"));
    // The system resolves ".." through the folder, so the folder has to exist for this spelling to
    // reach the same file.
    EXPECT_TRUE(SameFile(dir / "a.kml", dir / "folder" / ".." / "a.kml"));
    EXPECT_FALSE(SameFile(dir / "a.kml", dir / "none"));

    // An output to replace is held first: refused while another conversion uses it, and when
    // it is read-only, even for root (the user meant it to stay).
    WriteAll(dir / "busy.kml", "b");
    WriteAll(dir / "readonly.kml", "r");
    WriteAll(dir / "free.kml", "f");
    fs::permissions(dir / "readonly.kml", fs::perms::owner_read);
    // Turns the outcome into a number that can be compared: the error's code when the hold is
    // refused, 0 when it succeeds.
    const auto hold_refused = [](const fs::path& path) {
        try {
            OutputFile::HoldExisting(path);
        } catch (const EInOutError& e) {
            return e.code();
        }
        return 0;
    };
    {
        // The inner block ends this lock before the other names are tried.
        HeldLock conversion(dir / "busy.kml", LOCK_SH);
        ASSERT_TRUE(conversion.held());
        EXPECT_EQ(hold_refused(dir / "busy.kml"), io_code::kSharingViolation);
    }
    EXPECT_EQ(hold_refused(dir / "readonly.kml"), io_code::kAccessDenied);
    EXPECT_EQ(hold_refused(dir / "folder"), io_code::kAccessDenied);
    EXPECT_EQ(hold_refused(dir / "free.kml"), 0);
    // One byte left in each file shows that holding does not truncate, not even for free.kml,
    // where the hold succeeded.
    for (const char* name : {"busy.kml", "readonly.kml", "free.kml"})
        EXPECT_EQ(ReadAll(dir / name).size(), 1u) << name;
}

// A new output never replaces a file that came to its name: the move refuses in one step, by a
// hard link where the rename cannot (checked through the command line with the fault shim).
TEST(PathQuestions, AMoveThatReplacesNothing) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // what stands at the name; nothing if empty
    };
    const Case cases[] = {
        {"nothing", {}},
        {"a file", [](const fs::path& to) { WriteAll(to, "newcomer"); }},
        {"a dangling link", [](const fs::path& to) { fs::create_symlink("gone", to); }},
        {"a folder", [](const fs::path& to) { fs::create_directory(to); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label becomes part of the file name, so the cases share one folder without meeting
        // each other's files.
        const fs::path to = dir / (std::string(c.name) + ".kml");
        OutputFile temporary = OutputFile::CreateTemporary(to);
        const fs::path from = temporary.path();
        temporary.Write("new");
        temporary.Close();
        if (c.make)
            c.make(to);
        // symlink_status looks at the name itself. A check that follows links would report the
        // dangling link as absent, although its name is taken and the move must refuse it.
        const fs::file_status before = fs::symlink_status(to);
        // An empty std::function converts to false, so the move is expected to succeed exactly in
        // the case where nothing was put at the name.
        EXPECT_EQ(MoveFileIfAbsent(from, to), !c.make);
        if (!c.make) {
            EXPECT_EQ(ReadAll(to), "new");
            // The old name must be gone as well; a move done by a hard link has to remove it in a
            // separate step.
            EXPECT_FALSE(fs::exists(from));
        } else {
            // After a refusal, what stood at the name keeps its type and the temporary file still
            // holds its text, so the caller loses neither and has to remove the temporary itself.
            EXPECT_EQ(fs::symlink_status(to).type(), before.type());
            EXPECT_EQ(ReadAll(from), "new");
            RemoveFile(from);
        }
    }
}

// A name whose links never end is the system's error, found before anything is made.
TEST(PathQuestions, ALinkLoopIsTheSystemsError) {
    ScratchDir dir;
    fs::create_symlink("b.kml", dir / "a.kml");
    fs::create_symlink("a.kml", dir / "b.kml");
    fs::create_symlink("none.kml", dir / "dangling.kml");
    try {
        CheckLinksResolve(dir / "a.kml");
        ADD_FAILURE() << "a loop was taken for a name";
    } catch (const EInOutError& e) {
        // os_error keeps the system's own number beside the mapped code, and the wording is looked
        // up from it.
        EXPECT_EQ(e.os_error(), ELOOP);
        EXPECT_EQ(SystemErrorWords(e.os_error()), "too many levels of symbolic links");
    }
    // A dangling link does come to an end, at a name where a file could still be made, so it
    // passes just as a plain absent name does.
    EXPECT_NO_THROW(CheckLinksResolve(dir / "dangling.kml"));
    EXPECT_NO_THROW(CheckLinksResolve(dir / "none.kml"));
}

// The pieces the command line replaces an output with.
TEST(PathQuestions, TemporaryFileBesideAnOutputAndItsMove) {
    ScratchDir dir;
    fs::create_directory(dir / "real");
    WriteAll(dir / "real" / "out.kml", "old");
    fs::permissions(dir / "real" / "out.kml", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // Relative link targets are read from the folder that holds the link. The chain takes two
    // steps: chain.kml to link.kml, then to real/out.kml.
    fs::create_symlink("real/out.kml", dir / "link.kml");
    fs::create_symlink("link.kml", dir / "chain.kml");
    fs::create_symlink("real/new.kml", dir / "dangling.kml");

    EXPECT_EQ(FollowFileLinks(dir / "chain.kml"), dir / "real/out.kml");
    // The last target does not exist, yet its path is still returned, so a new output can be made
    // where the link points and the link itself stays.
    EXPECT_EQ(FollowFileLinks(dir / "dangling.kml"), dir / "real/new.kml");
    EXPECT_EQ(FollowFileLinks(dir / "none.kml"), dir / "none.kml");
    EXPECT_EQ(KindOfFile(dir / "chain.kml"), FileKind::kRegular);
    EXPECT_EQ(KindOfFile(dir / "real"), FileKind::kFolder);
    EXPECT_EQ(KindOfFile("/dev/null"), FileKind::kOther);
    EXPECT_EQ(KindOfFile(dir / "dangling.kml"), FileKind::kNone);
    // The key identifies the file and not the spelling of its path, so a chain of links and a path
    // with ".." give equal keys. A missing file gives an empty result, as checked below.
    EXPECT_EQ(FileKeyOf(dir / "chain.kml"), FileKeyOf(dir / "real/../real/out.kml"));
    EXPECT_NE(FileKeyOf(dir / "chain.kml"), FileKeyOf(dir / "real"));
    EXPECT_FALSE(FileKeyOf(dir / "none.kml"));

    const fs::path target = dir / "real" / "out.kml";
    OutputFile temporary = OutputFile::CreateTemporary(target);
    const fs::path temporary_path = temporary.path();
    // Being in the same folder keeps the later rename within one file system; a rename across file
    // systems fails with EXDEV.
    EXPECT_EQ(temporary_path.parent_path(), target.parent_path());
    // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
    EXPECT_EQ(temporary_path.filename().string().rfind(".out.kml.", 0), 0u) << temporary_path;
    // The first temporary file still exists here, and a second one for the same output must get
    // another name, so that two of them never write to one file.
    EXPECT_NE(OutputFile::CreateTemporary(target).path(), temporary_path);
    {
        // The old file is held like any output, so another conversion cannot take it meanwhile.
        OutputFile held = OutputFile::HoldExisting(target);
        HeldLock other(target, LOCK_SH);
        EXPECT_FALSE(other.held());
        temporary.Write("new");
        temporary.Close();
        // Permissions are copied before the move, so the new file already has them when it appears
        // under the output's name. The hold on the old file is closed last, after the replacement
        // is in place.
        CopyFilePermissions(target, temporary_path);
        MoveFileOver(temporary_path, target);
        held.Close();
    }
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(temporary_path));

    {
        HeldLock conversion(target, LOCK_SH);
        ASSERT_TRUE(conversion.held());
        try {
            OutputFile::HoldExisting(target);
            ADD_FAILURE() << "a file another conversion reads was held";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), io_code::kSharingViolation);
        }
    }
    try {
        // The temporary goes beside the output, so a missing folder is already reported here,
        // before any text is written.
        OutputFile::CreateTemporary(dir / "gone" / "out.kml");
        ADD_FAILURE() << "a temporary file was made in a missing folder";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), io_code::kInvalidFilename);
    }
    fs::create_directory(dir / "folder.kml");
    OutputFile blocked = OutputFile::CreateTemporary(dir / "folder.kml");
    blocked.Close();
    try {
        // The system refuses to rename a file over a folder with EISDIR, which maps to access
        // denied.
        MoveFileOver(blocked.path(), dir / "folder.kml");
        ADD_FAILURE() << "a file was moved over a folder";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), io_code::kAccessDenied);
    }
    // The first removal returns true, which also shows that the failed move left the temporary
    // file in place. The second returns false without throwing, so removing a file that is already
    // gone is not an error.
    EXPECT_TRUE(RemoveFile(blocked.path()));
    EXPECT_FALSE(RemoveFile(blocked.path()));
}

}  // namespace
}  // namespace trelvar
