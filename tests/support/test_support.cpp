/*
 * Starts programs in child processes with chosen streams, folder and environment, and returns
 * their exit status and captured output, through CreateProcessW on Windows and fork with execv
 * elsewhere. Each run captures into a ScratchDir of its own, which is read back after the child
 * has ended and removed when the function returns. The other helpers make logs and expected
 * documents, watch a folder for temporary files from a thread and, outside Windows, hold file
 * locks or run a function in a forked child, so that dropped rights and private mounts end with
 * that child.
 */
#include "test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace trelvar::testing {

#ifdef _WIN32
namespace {

std::wstring WideFromUtf8(std::string_view text) {
    // MultiByteToWideChar fails on a length of zero, so without this an empty text would be
    // reported as not UTF-8.
    if (text.empty())
        return {};
    // The first call only measures and rejects malformed bytes; the second converts. The length is
    // passed explicitly, so no ending zero is counted.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        throw std::runtime_error("not UTF-8: " + std::string(text));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

// One argument as the C runtime's (and CommandLineToArgvW's) parsing gives it back: quoted
// when it holds blanks or quotes or is empty; backslashes doubled only before a quote.
std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows whether they need doubling. One
        // backslash before a quote becomes 1 * 2 + 1 = 3, two for the backslash and one for the
        // quote; one before a letter stays one.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// A handle the child inherits; INVALID_HANDLE_VALUE when the file cannot be opened.
HANDLE InheritedFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    // TRUE marks the handle as inheritable; without it the child could not use the handle, even
    // though CreateProcessW is told to inherit.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ScratchDir::ScratchDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("trelvar-test-" + std::to_string(random() % 1000000000));
        // create_directory returns false when the folder already exists, so a name in use leads to
        // another attempt, while other errors throw.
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
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvar-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so pattern must be writable and holds the
    // real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

#ifdef _WIN32
namespace {

// The test's own environment with run.env's NAME=value set over it, as CreateProcessW takes it
// (UTF-16, each entry ended by a zero, the whole by another); empty for the test's own.
std::wstring EnvironmentBlock(const std::vector<std::string>& overrides) {
    // An empty block makes RunProgram pass nullptr, and the child then inherits the test's
    // environment unchanged.
    if (overrides.empty())
        return {};
    std::vector<std::wstring> entries;
    const auto name_of = [](const std::wstring& entry) {
        // Searching from index 1 skips a leading '=', so "=C:=C:\dir" has the name "=C:" and not
        // an empty one.
        return entry.substr(0, entry.find(L'=', 1));  // "=C:" entries start with '='
    };
    if (wchar_t* own = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = own; *p != L'\0'; p += std::wcslen(p) + 1)
            entries.emplace_back(p);
        ::FreeEnvironmentStringsW(own);
    }
    for (const std::string& variable : overrides) {
        const std::wstring entry = WideFromUtf8(variable);
        // Windows ignores case in variable names, so PATH has to replace an existing Path. Of two
        // overrides with the same name, the later one stays.
        std::erase_if(entries, [&](const std::wstring& e) {
            return _wcsicmp(name_of(e).c_str(), name_of(entry).c_str()) == 0;
        });
        entries.push_back(entry);
    }
    std::wstring block;
    for (const std::wstring& entry : entries)
        block += entry + L'\0';
    return block + L'\0';
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
    const ScratchDir capture;
    const std::filesystem::path out_path =
        run.stdout_path.empty() ? capture / "stdout" : run.stdout_path;
    const std::filesystem::path err_path = capture / "stderr";
    HANDLE streams[3] = {InheritedFile(run.stdin_path, GENERIC_READ, OPEN_EXISTING),
                         InheritedFile(out_path, GENERIC_WRITE, CREATE_ALWAYS),
                         InheritedFile(err_path, GENERIC_WRITE, CREATE_ALWAYS)};
    // The child is given a null handle for a stream it must find closed. Nulling the entry also
    // keeps the clean-up loop from closing the handle twice.
    for (const int stream : run.closed_streams) {
        if (streams[stream] != INVALID_HANDLE_VALUE)
            ::CloseHandle(streams[stream]);
        streams[stream] = nullptr;
    }
    std::wstring command;
    for (const std::string& arg : run.args)
        command += (command.empty() ? L"" : L" ") + QuotedArgument(WideFromUtf8(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
    PROCESS_INFORMATION process{};
    const std::wstring program = WideFromUtf8(run.args.at(0));
    std::wstring environment = EnvironmentBlock(run.env);
    // The block is UTF-16, which CREATE_UNICODE_ENVIRONMENT has to announce. The command line is
    // passed through data() because CreateProcessW may write into that buffer.
    const bool started =
        ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT,
                         environment.empty() ? nullptr : environment.data(),
                         run.cwd.empty() ? nullptr : run.cwd.c_str(), &startup, &process) != 0;
    for (const HANDLE stream : streams) {
        if (stream != nullptr && stream != INVALID_HANDLE_VALUE)
            ::CloseHandle(stream);
    }
    if (!started)
        return {-1, "", "could not run: error " + std::to_string(::GetLastError())};
    DWORD status = 0;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    // A stream started closed left no file behind.
    const auto captured = [](const std::filesystem::path& path) {
        return std::filesystem::exists(path) ? ReadAll(path) : std::string();
    };
    // Read only after the process has ended, when its output is complete. With stdout_path set,
    // out stays empty and the caller reads that file.
    ProgramResult result{static_cast<int>(status), "", captured(err_path)};
    if (run.stdout_path.empty())
        result.out = captured(out_path);
    return result;
}
#endif

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken rights away from the folder, and without them its entries could not be
    // deleted. The error_code overloads keep the destructor from throwing.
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
    // Binary mode keeps the bytes as given; in text mode Windows would turn "\r\n" into "\r\r\n".
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string LogOfPoints(int points) {
    std::string log;
    for (int i = 0; i < points; ++i)
        log += "55.755800 37.617300 2008-06-01 12:00:00\r\n";
    return log;
}

std::string LogFailingHalfWay() {
    // The good lines, 41 bytes each, come to 4100000 bytes before one line of 17825792 digits, so
    // a conversion that stops at that line has already met 100000 points.
    return LogOfPoints(100000) + std::string(17 * 1024 * 1024, '7') + "\r\n";
}

TemporaryFileWatch::TemporaryFileWatch(std::filesystem::path folder)
    : looking_([this, folder = std::move(folder)] {
          while (!stop_.load() && !seen_.load()) {
              std::error_code error;  // a file going while it is listed
              for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
                   it.increment(error)) {
                  if (it->path().extension() == ".tmp")
                      seen_.store(true);
              }
              std::this_thread::yield();
          }
      }) {}

TemporaryFileWatch::~TemporaryFileWatch() {
    // Joins the thread, since destroying a std::thread that is still joinable ends the program.
    Seen();
}

// Ends the watch as well as answering, so files made later go unnoticed. The join comes before the
// load so that a last find counts, and a second call gives the same answer.
bool TemporaryFileWatch::Seen() {
    stop_.store(true);
    if (looking_.joinable())
        looking_.join();
    return seen_.load();
}

// Both texts go in unchanged: name_xml must already be escaped, and tuples must bring its own line
// ends.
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
bool ToolInstalled(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// LOCK_NB makes a lock held elsewhere show up as held_ false instead of a wait. held_ is computed
// from fd_, so the class must declare fd_ first.
HeldLock::HeldLock(const std::filesystem::path& path, int operation)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      held_(fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0) {}

HeldLock::~HeldLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {
// Returns the low eight bits of the body's result, 125 when root could not be dropped, 126 when
// the body threw, and -1 when the fork failed or a signal ended the child.
int RunForked(const std::function<int()>& body, bool drop_root) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (drop_root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        // Stays in place if the body throws. The exception is stopped here so that it cannot
        // unwind into the child's copy of the test runner.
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

bool CanMountPrivately() {
    // Tried in a child because unshare changes the calling process, and the test itself must keep
    // its mounts.
    return RunInChild([] {
               return ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                          ? 0
                          : 1;
           }) == 0;
}

// Call it inside a forked child, as it moves the caller into a new mount namespace. Mounts are
// made private before the tmpfs is added, so it does not spread to the rest of the system.
bool MountSmallFileSystem(const std::string& mount_point) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") == 0;
}

int RunUnprivileged(const std::function<int()>& body) {
    // Without root there are no rights to drop, and setuid to another user would fail, so the body
    // then runs as the current user.
    return RunForked(body, ::geteuid() == 0);
}

void OpenUpForUnprivileged(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders must be open to be entered and written in; files become readable to others but
        // writable only by their owner.
        std::filesystem::permissions(
            entry.path(), entry.is_directory() ? perms::all
                                               : perms::owner_read | perms::owner_write |
                                                     perms::group_read | perms::others_read);
    }
}

ProgramResult RunProgram(const ProgramRun& run) {
    const ScratchDir capture;
    const std::filesystem::path out_path =
        run.stdout_path.empty() ? capture / "stdout" : run.stdout_path;
    const std::filesystem::path err_path =
        run.stderr_path.empty() ? capture / "stderr" : run.stderr_path;

    std::vector<std::string> args = run.args;
    // Points into args, which must not change after this, and ends with the null pointer that
    // execv needs.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // Runs before the other steps, with the test's own streams and rights still in place.
        if (run.prepare_child && !run.prepare_child())
            ::_exit(124);
        const auto redirect = [](const std::filesystem::path& path, int flags, int target) {
            // O_CLOEXEC applies to fd only: the copy dup2 makes does not carry it and stays open
            // in the program.
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, target) < 0)
                ::_exit(125);
            ::close(fd);
        };
        // Opened before the chdir and the loss of root, so relative paths start from the test's
        // folder and the private capture folder can still be reached.
        redirect(run.stdin_path, O_RDONLY, 0);
        redirect(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
        ::close_range(3, ~0U, 0);  // nothing inherited, so descriptor limits mean what they say
        // Closed only after the redirections, since open takes the lowest free number and would
        // reuse a stream closed earlier.
        for (const int stream : run.closed_streams)
            ::close(stream);
        if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0)
            ::_exit(125);
        // A negative value means no limit. Soft and hard limits are set alike, so an unprivileged
        // program cannot raise them again.
        if (run.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                               static_cast<rlim_t>(run.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(125);
        }
        // The standard streams count too: a limit of 3 leaves no descriptor for a further file.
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
    // An ended program gives its own exit code, a killed one 128 plus the signal, so SIGKILL gives
    // 128 + 9 = 137. 127 is also what the child leaves when execv fails.
    ProgramResult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "",
                         run.stderr_path.empty() ? ReadAll(err_path) : std::string()};
    if (run.stdout_path.empty())
        result.out = ReadAll(out_path);
    return result;
}
#endif

}  // namespace trelvar::testing
