// trelvar2kml-cli: the conversion core for scripts and batches. Each log becomes its own KML
// file, named as the window would propose it; errors are reported per log and the rest go on.
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert_track.h"
#include "file_io.h"
#include "in_out_error.h"
#include "output_name.h"
#include "path_text.h"

namespace {

constexpr std::string_view kProgram = "trelvar2kml-cli";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: trelvar2kml-cli [-n NAME] [-o OUTPUT] [-f] LOG...\n"
    "Convert Trelvar 3.0 track logs to KML files that Google Earth shows as one path.\n"
    "\n"
    "Each LOG becomes LOG with its extension replaced by .kml. \"-\" as LOG reads standard\n"
    "input and writes standard output unless -o is given.\n"
    "\n"
    "  -n, --name NAME     track name (default: the log's file name without extension)\n"
    "  -o, --output FILE   output file, for a single LOG; \"-\" writes standard output\n"
    "  -f, --force         replace an existing output file\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when every log converted, 1 when any failed, 2 for a usage error.\n";

struct Options {
    std::optional<std::string> track_name;
    std::optional<std::string> output;
    bool force = false;
    std::vector<std::string> logs;
};

class UsageError : public std::exception {
  public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// A failure that concerns one log, already worded for the user.
struct LogFailure {
    std::string path;
    std::string message;
};

Options ParseArguments(int argc, char** argv) {
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> std::string {
            if (i + 1 >= argc)
                throw UsageError("option " + std::string(option) + " needs a value");
            return argv[++i];
        };
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            options.logs.emplace_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-n" || arg == "--name") {
            options.track_name = value(arg);
        } else if (arg.starts_with("--name=")) {
            options.track_name = std::string(arg.substr(7));
        } else if (arg == "-o" || arg == "--output") {
            options.output = value(arg);
        } else if (arg.starts_with("--output=")) {
            options.output = std::string(arg.substr(9));
        } else if (arg == "-f" || arg == "--force") {
            options.force = true;
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (options.logs.empty())
        throw UsageError("no LOG given");
    if (options.output && options.logs.size() > 1) {
        throw UsageError("-o names one output; give a single LOG");
    }
    return options;
}

std::string DisplayPath(const std::filesystem::path& path) {
    return trelvar::PathToUtf8(path);
}

void ConvertOne(trelvar::TrackConverter& converter, const Options& options,
                const std::string& log) {
    const bool from_stdin = log == "-";
    const std::string output_name =
        options.output ? *options.output : (from_stdin ? "-" : trelvar::ProposeOutputName(log));
    const std::string track_name =
        options.track_name ? *options.track_name
                           : (from_stdin ? std::string() : trelvar::DefaultTrackName(log));
    const bool to_stdout = output_name == "-";
    const std::filesystem::path input_path = from_stdin ? "-" : trelvar::ExpandPath(log);
    const std::filesystem::path output_path = to_stdout ? "-" : trelvar::ExpandPath(output_name);

    if (!from_stdin && !to_stdout && trelvar::SameFile(input_path, output_path)) {
        throw LogFailure{log,
                         "Output file " + trelvar::PathToUtf8(output_path) + " is the input file"};
    }
    if (!to_stdout && !options.force && trelvar::FileExists(output_path)) {
        throw LogFailure{trelvar::PathToUtf8(output_path),
                         "Output file exists; use -f to replace it"};
    }

    trelvar::InputFile input =
        from_stdin ? trelvar::InputFile::StandardInput() : trelvar::InputFile::Open(input_path);
    trelvar::OutputFile output = to_stdout ? trelvar::OutputFile::StandardOutput()
                                           : trelvar::OutputFile::Create(output_path);
    converter.Convert(std::move(input), std::move(output), track_name, nullptr);
}

void Report(std::string_view path, std::string_view message) {
    std::cerr << kProgram << ": " << path << ": " << trelvar::ErrorBoxText(message) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    trelvar::ReportOversizeWritesAsErrors();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (arg == "--version") {
            std::cout << kProgram << ' ' << TRELVAR_VERSION << '\n';
            return kExitOk;
        }
    }

    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << e.what() << "\nTry '" << kProgram
                  << " --help' for more information.\n";
        return kExitUsage;
    }

    int status = kExitOk;
    trelvar::TrackConverter converter;  // one set of buffers for all the logs
    for (const std::string& log : options.logs) {
        try {
            ConvertOne(converter, options, log);
        } catch (const LogFailure& failure) {
            Report(failure.path, failure.message);
            status = kExitFailed;
        } catch (const trelvar::EInOutError& e) {
            Report(e.path().empty() ? log : DisplayPath(e.path()), e.what());
            status = kExitFailed;
        } catch (const std::exception& e) {
            Report(log, e.what());
            status = kExitFailed;
        }
    }
    return status;
}
