/*
 * Gives tests their scratch files, the document to compare with, and child processes whose limits,
 * user and streams can differ from the test's own. RunInChild and RunUnprivileged both go through
 * RunForked, which carries the body's result back as an exit status. RunProgram instead replaces
 * its child with another program, lets it write its streams to files in a ScratchDir, and reads
 * them with ReadAll once the child has ended. The locks and child processes are built on POSIX
 * calls and left out on Windows.
 */
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace trelvar::testing {

#ifdef _WIN32
ScratchDir::ScratchDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another try and is never shared.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("trelvar-test-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(path_))
            return;
    }
    throw std::runtime_error("no scratch folder");
}
#else
namespace {
constexpr uid_t kNobody = 65534;
}

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and it
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken away the owner's rights to the folder, and without them its contents
    // could not be removed. Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ExpectedDocument(std::string_view name_xml, std::string_view tuples) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
        "<Placemark>\r\n"
        "     <name>";
    doc += name_xml;
    doc +=
        "</name>\r\n"
        "     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n"
        "     <LineString>\r\n"
        "            <tessellate>1</tessellate>\r\n"
        "            <coordinates>\r\n";
    doc += tuples;
    doc +=
        "</coordinates>\r\n"
        "     </LineString>\r\n"
        "</Placemark>\r\n"
        "</kml>\r\n";
    return doc;
}

#ifndef _WIN32
// LOCK_NB makes a lock held elsewhere show as held() being false instead of blocking the test. The
// descriptor must be opened before the lock is tried, which relies on fd_ being declared before
// held_.
HeldLock::HeldLock(const std::filesystem::path& path, int operation)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      held_(fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0) {}

HeldLock::~HeldLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {
// Only the low 8 bits of the body's result survive as an exit status, so 256 comes back as 0. A
// body that throws gives 126, and a failed change of user gives 125.
int RunForked(const std::function<int()>& body, bool drop_root) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process would no longer have the right to
        // change it.
        if (drop_root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        int result = 126;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
}  // namespace

int RunInChild(const std::function<int()>& body) {
    return RunForked(body, false);
}

int RunUnprivileged(const std::function<int()>& body) {
    // Only root can switch to another user; for anyone else the permission bits already count, so
    // the body runs as the current user.
    return RunForked(body, ::geteuid() == 0);
}

void OpenUpForUnprivileged(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    // The iterator below visits what is inside the folder but not the folder itself.
    std::filesystem::permissions(folder, perms::all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // These modes replace the old ones: folders become 0777 and other entries 0644, so the
        // other user can create and rename files but not write into existing ones.
        std::filesystem::permissions(
            entry.path(), entry.is_directory() ? perms::all
                                               : perms::owner_read | perms::owner_write |
                                                     perms::group_read | perms::others_read);
    }
}

ProgramResult RunProgram(const ProgramRun& run) {
    // Removed on return, so both outputs have to be read into the result before then.
    const ScratchDir capture;
    const std::filesystem::path out_path =
        run.stdout_path.empty() ? capture / "stdout" : run.stdout_path;
    const std::filesystem::path err_path = capture / "stderr";

    // execv wants writable strings and a null at the end. Copying them before the fork leaves the
    // child nothing to allocate for them.
    std::vector<std::string> args = run.args;
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        if (run.prepare_child && !run.prepare_child())
            ::_exit(124);
        const auto redirect = [](const std::filesystem::path& path, int flags, int target) {
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, target) < 0)
                ::_exit(125);
            ::close(fd);
        };
        // The streams are opened before the change of folder and of user, so relative paths count
        // from the test's folder and the files need not be open to the unprivileged user.
        redirect(run.stdin_path, O_RDONLY, 0);
        redirect(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
        ::close_range(3, ~0U, 0);  // nothing inherited, so descriptor limits mean what they say
        // This has to follow the redirections, which would otherwise open the streams again.
        for (const int stream : run.closed_streams)
            ::close(stream);
        if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0)
            ::_exit(125);
        if (run.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                               static_cast<rlim_t>(run.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(125);
        }
        if (run.open_files_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(run.open_files_limit),
                               static_cast<rlim_t>(run.open_files_limit)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(125);
        }
        if (run.unprivileged && ::geteuid() == 0 &&
            (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(125);
        }
        for (const std::string& variable : run.env)
            ::putenv(const_cast<char*>(variable.c_str()));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return {-1, "", "could not run"};
    // A program ended by signal 9 gives 137. A status of 127 can also mean that execv could not
    // start it.
    ProgramResult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "",
                         ReadAll(err_path)};
    if (run.stdout_path.empty())
        result.out = ReadAll(out_path);
    return result;
}
#endif

}  // namespace trelvar::testing
