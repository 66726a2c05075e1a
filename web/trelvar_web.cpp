// The page's front end to the conversion core, run in the page's Web Worker (worker.js): it
// takes the page's controls as the command line takes its options (each named after one), plans
// the logs' outputs with the command line's names and refusals, builds each conversion's
// ConversionRequest and runs it, and answers in the command line's words. The logs and the
// documents are the worker's files (conversion/platform/web/). Every answer is a JSON text,
// valid until the next call.
#include <emscripten.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/box_texts.h"
#include "base/in_out_error.h"
#include "base/option_value_error.h"
#include "base/uninitialized_buffer.h"
#include "document/kmz_archive_writer.h"
#include "document/merged_document.h"
#include "document/parallel_deflater.h"
#include "log/line_fields.h"
#include "output/output_replacement.h"
#include "pipeline/convert_track.h"
#include "pipeline/track_places.h"
#include "request/conversion_request.h"
#include "request/option_values.h"
#include "request/output_name.h"
#include "track/track_segments.h"
#include "track/track_summary.h"

namespace trelvar::web {
namespace {

std::string Json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The controls' values, as "name=value" lines; a control left empty is an option not given.
std::map<std::string, std::string> ControlsOf(std::string_view text) {
    std::map<std::string, std::string> controls;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && equals + 1 < line.size())
            controls.emplace(line.substr(0, equals), line.substr(equals + 1));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return controls;
}

// What the controls ask for, as the command line's options would hold it.
struct PageOptions {
    ConversionOptions document;
    std::optional<std::string> track_name;
    bool merge = false;
    // Per control, its refusal in the command line's words.
    std::map<std::string, std::string> refusals;
};

PageOptions OptionsOf(std::string_view text) {
    const std::map<std::string, std::string> controls = ControlsOf(text);
    PageOptions options;
    const auto value = [&](const char* name) -> const std::string* {
        const auto found = controls.find(name);
        return found == controls.end() ? nullptr : &found->second;
    };
    const auto apply = [&](const char* name, const auto& parse) {
        if (const std::string* v = value(name)) {
            try {
                parse(*v);
            } catch (const EOptionValue& e) {
                options.refusals.emplace(name, e.what());
            }
        }
    };
    ConversionOptions& document = options.document;
    document.compression_threads = 1;  // a page from the disk has no threads
    apply("format", [&](const std::string& v) { document.format = ParseTrackFormat(v); });
    apply("name", [&](const std::string& v) { options.track_name = v; });
    apply("line-color", [&](const std::string& v) { document.line_style.color = ParseLineColor(v); });
    apply("line-width", [&](const std::string& v) { document.line_style.width = ParseLineWidth(v); });
    apply("utc-offset", [&](const std::string& v) { document.utc_offset_minutes = ParseUtcOffset(v); });
    apply("split-gap", [&](const std::string& v) { document.split.gap_seconds = ParseSplitGap(v); });
    apply("split-distance",
          [&](const std::string& v) { document.split.distance_metres = ParseSplitDistance(v); });
    apply("simplify", [&](const std::string& v) { document.simplify_metres = ParseSimplifyDistance(v); });
    const auto flag = [&](const char* name) {
        const std::string* v = value(name);
        return v != nullptr && *v == "on";
    };
    document.marks = flag("marks");
    document.animate = flag("animate");
    document.skip_bad_lines = flag("skip-bad-lines");
    options.merge = flag("merge");
    if (options.refusals.empty()) {
        try {
            CheckDocumentOptions(document);
        } catch (const EOptionValue& e) {
            // Beside the control the words begin with ("--animate ...").
            std::string_view words = e.what();
            const std::string control(words.substr(2, words.find(' ') - 2));
            options.refusals.emplace(control, e.what());
        }
    }
    return options;
}

std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// One log of the run, as the command line plans it (cli/run_plan.cpp): its output, its track's
// name, and why its output may not be written.
struct Job {
    std::string log;
    std::string output;
    std::string track_name;
    std::string refusal;
};

std::string MergedOutputOf(const std::string& first_log, TrackFormat format) {
    return DefaultTrackName(first_log, LeadingDot::kPartOfName) + "-merged" +
           std::string(ExtensionOf(format));
}

std::vector<Job> PlanJobs(const std::vector<std::string>& logs, const PageOptions& options) {
    std::vector<Job> jobs;
    const TrackFormat format = options.document.format;
    const std::string merged = logs.empty() ? std::string() : MergedOutputOf(logs.front(), format);
    std::set<std::string> log_names(logs.begin(), logs.end());
    std::map<std::string, const Job*> outputs;
    for (const std::string& log : logs) {
        Job job;
        job.log = log;
        job.output = options.merge ? merged
                                   : ProposeOutputName(log, format, LeadingDot::kPartOfName);
        job.track_name = !options.merge && options.track_name
                             ? *options.track_name
                             : DefaultTrackName(log, LeadingDot::kPartOfName);
        jobs.push_back(std::move(job));
    }
    for (Job& job : jobs) {
        if (job.output == job.log) {
            job.refusal = SameFileText(job.output);
        } else if (log_names.contains(job.output)) {
            job.refusal = OutputIsALogOfTheRunText(job.output, job.output);
        } else if (!options.merge) {
            const auto [earlier, added] = outputs.emplace(job.output, &job);
            if (!added)
                job.refusal = OutputOfAnEarlierLogText(job.output, earlier->second->log);
        }
    }
    return jobs;
}

std::string ErrorText(const EInOutError& e) {
    std::string words = SystemErrorWords(e.os_error());
    if (words.empty())
        words = InOutErrorWords(e.code());
    return ErrorBoxText(words.empty() ? e.what() : std::string(e.what()) + " (" + words + ")");
}

// What the page shows of a log: its messages as the command line prints them (without the
// program's name before them) and whether it failed.
struct Told {
    std::vector<std::string> notes;
    std::string error;
    bool kept_lines_without_point = false;  // the document holds lines that gave no point
};

template <class Convert>
Told Tell(TrackConverter& converter, const Job& job, const Convert& convert) {
    Told told;
    try {
        if (!job.refusal.empty())
            told.error = ErrorBoxText(job.refusal);
        else
            convert();
    } catch (const EInOutError& e) {
        told.error = ErrorText(e);
    } catch (const ELogBecameShorter& e) {
        told.error = e.what();
    } catch (const std::exception& e) {
        told.error = ErrorBoxText(e.what());
    }
    if (!told.error.empty())
        return told;
    told.notes = converter.LineNotes();
    told.kept_lines_without_point = converter.kept_lines_without_point();
    return told;
}

std::string JsonOf(const Job& job, const Told& told, bool hint) {
    std::string out = "{\"log\":" + Json(job.log) + ",\"output\":" + Json(job.output) +
                      ",\"error\":" + Json(told.error) + ",\"notes\":[";
    for (std::size_t i = 0; i < told.notes.size(); ++i) {
        out += (i == 0 ? "" : ",") + Json(told.notes[i]);
        if (i == 0 && hint)
            out += "," + Json(kSkipBadLinesHint);
    }
    return out + "]}";
}

// The hint of --skip-bad-lines, once per run after the first note of lines without a point,
// where the document kept them (as the command line tells it).
bool WantsHint(const Told& told, bool& told_once) {
    if (told_once || !told.kept_lines_without_point || !told.error.empty())
        return false;
    told_once = true;
    return true;
}

std::string answer;

const char* Answer(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

std::string RefusalsJson(const PageOptions& options) {
    std::string out = "{\"refusals\":{";
    bool first = true;
    for (const auto& [control, words] : options.refusals) {
        out += (first ? "" : ",") + Json(control) + ":" + Json(words);
        first = false;
    }
    return out + "}";
}

std::string Convert(const PageOptions& options, const std::vector<Job>& jobs) {
    TrackConverter converter;
    std::string out = ",\"logs\":[";
    bool hint_told = false;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        ConversionRequest request;
        request.log = job.log;
        request.output = job.output;
        request.existing = OutputReplacement::Existing::kReplace;
        request.track_name = job.track_name;
        request.options = options.document;
        Told told = Tell(converter, job, [&] {
            InputFile input = InputFile::Open(request.log, request.log_sharing);
            OutputReplacement replacement;
            OutputFile output = replacement.OpenOutput(request.output, request.existing);
            converter.Convert(
                std::move(input), std::move(output), request.track_name,
                [&replacement] { replacement.Commit(); }, request.options);
        });
        out += (i == 0 ? "" : ",") + JsonOf(job, told, WantsHint(told, hint_told));
    }
    return out + "]";
}

// The merged document of the jobs, as the command line's --merge writes it with one worker
// (cli/merge_runner.cpp): each log a part, joined in order; a log that fails is told in its
// place and left out; the document is written when any log converted.
std::string Merge(const PageOptions& options, const std::vector<Job>& jobs) {
    std::string out = ",\"logs\":[";
    std::string document_error;
    const TrackFormat format = options.document.format;
    const Job& first = jobs.front();
    for (const Job& job : jobs) {
        if (!job.refusal.empty()) {  // the whole run is refused, before any log is read
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                Told told;
                told.error = ErrorBoxText(jobs[i].refusal);
                out += (i == 0 ? "" : ",") + JsonOf(jobs[i], told, false);
            }
            return out + "],\"document\":false";
        }
    }
    TrackConverter converter;
    OutputReplacement replacement;
    std::optional<OutputFile> file;
    std::optional<ParallelDeflater> deflater;
    std::optional<KmzArchiveWriter> archive;
    std::optional<MergedDocument> document;
    const auto buffer = UninitializedBuffer(kDefaultReadChunk);
    const MergedLayout layout{format, options.document.animate,
                              options.document.marks && format == TrackFormat::kGpx};
    const std::string name =
        options.track_name ? *options.track_name : DefaultTrackName(first.output, LeadingDot::kPartOfName);
    bool hint_told = false;
    bool failed = false;
    try {
        file.emplace(replacement.OpenOutput(first.output, OutputReplacement::Existing::kReplace));
    } catch (const EInOutError& e) {
        document_error = ErrorText(e);
        failed = true;
    }
    for (std::size_t i = 0; i < jobs.size() && !failed; ++i) {
        const Job& job = jobs[i];
        ConversionRequest request;
        request.log = job.log;
        request.track_name = job.track_name;
        request.options = options.document;
        request.options.part = true;
        if (request.options.format == TrackFormat::kKmz)
            request.options.format = TrackFormat::kKml;
        if (request.options.format == TrackFormat::kKml && request.options.line_style.color.empty())
            request.options.line_style.color = MergedLineColor(i);
        std::optional<DocumentPart> part;
        Told told = Tell(converter, job, [&] {
            InputFile input = InputFile::Open(request.log, request.log_sharing);
            part.emplace(std::filesystem::path());
            try {
                converter.Convert(std::move(input), part->TakeFile(), request.track_name, {},
                                  request.options);
            } catch (...) {
                part.reset();
                throw;
            }
            part->track_start = converter.part_track_start();
        });
        if (part) {
            try {
                if (!document) {
                    ByteSink* sink = &*file;
                    if (format == TrackFormat::kKmz) {
                        deflater.emplace(1);
                        std::optional<std::int64_t> newest;
                        for (const Job& other : jobs) {
                            try {
                                InputFile log = InputFile::Open(other.log);
                                const std::optional<std::int64_t> time = log.LastWriteTime();
                                if (time && (!newest || *time > *newest))
                                    newest = time;
                            } catch (const EInOutError&) {
                            }
                        }
                        archive.emplace(*file, *deflater,
                                        newest ? ZipTimeStampOf(*newest) : ZipTimeStamp{});
                        sink = &*archive;
                    }
                    document.emplace(*sink, name, layout, std::filesystem::path(),
                                     std::span<char>(buffer.get(), kDefaultReadChunk));
                }
                document->Add(*part, job.track_name);
            } catch (const EInOutError& e) {
                document_error = ErrorText(e);
                failed = true;
            } catch (const std::exception& e) {
                document_error = ErrorBoxText(e.what());
                failed = true;
            }
        }
        out += (i == 0 ? "" : ",") + JsonOf(job, told, WantsHint(told, hint_told));
    }
    bool written = false;
    if (!failed && document) {
        try {
            document->Finish();
            if (archive)
                archive->Finish();
            file->Close();
            replacement.Commit();
            written = true;
        } catch (const EInOutError& e) {
            document_error = ErrorText(e);
        }
    }
    return out + "],\"document\":" + (written ? "true" : "false") +
           ",\"documentError\":" + Json(document_error);
}

// The points of a log's drawing: at most about kMostDrawn of them, evenly spread, every
// segment's first point and the last point kept, so that a drawing of ten million points
// costs no more than one of thousands.
constexpr std::size_t kMostDrawn = 20000;

struct DrawnPoint {
    double latitude;
    double longitude;
    double starts_segment;  // 1 for the first point of a segment, else 0
};

std::vector<DrawnPoint> drawing;

// The summary line of a log that converted, as the command line's --summary gives it: from a
// reading of its own, after the document's link is given. Gathered in the conversion's
// reading, as the command line gathers it, it would double the time until the link.
std::string Summarize(const std::string& log, const std::string& output, ConversionOptions options) {
    options.summarize = true;
    TrackConverter converter;
    converter.Read(InputFile::Open(log), options);
    return FormatSummaryLine(log, output, converter.summary());
}

void Draw(const std::string& log, const ConversionOptions& options) {
    drawing.clear();
    std::uint64_t index = 0;
    std::uint64_t stride = 1;
    std::optional<DrawnPoint> last;
    ReadTrackPlaces(InputFile::Open(log), options, [&](const TrackPlace& place) {
        const DrawnPoint point{place.latitude, place.longitude, place.starts_segment ? 1.0 : 0.0};
        if (place.starts_segment || index % stride == 0) {
            drawing.push_back(point);
            last.reset();
        } else {
            last = point;
        }
        ++index;
        if (drawing.size() >= 2 * kMostDrawn) {
            // Every other point that starts no segment goes, and from now on every
            // stride's point is kept.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < drawing.size(); ++i)
                if (drawing[i].starts_segment != 0 || i % 2 == 0)
                    drawing[kept++] = drawing[i];
            drawing.resize(kept);
            stride *= 2;
        }
    });
    if (last)
        drawing.push_back(*last);
}

}  // namespace
}  // namespace trelvar::web

using namespace trelvar::web;

extern "C" {

// The refusals of the controls' values, by control: {"refusals":{"split-gap":"..."}}.
EMSCRIPTEN_KEEPALIVE const char* trelvar_check(const char* controls) {
    return Answer(RefusalsJson(OptionsOf(controls)) + "}");
}

// Plans and converts the logs (their names, one a line, as the worker's files hold them) with
// the controls' values: {"refusals":{...}} and nothing converted when a value is refused, else
// the refusals empty and "logs": each log's output, summary, notes and error; with merge the
// one document's "document" (written or not) and "documentError".
EMSCRIPTEN_KEEPALIVE const char* trelvar_convert(const char* controls, const char* logs) {
    const PageOptions options = OptionsOf(controls);
    std::string out = RefusalsJson(options);
    const std::vector<std::string> names = LinesOf(logs);
    if (!options.refusals.empty() || names.empty())
        return Answer(out + "}");
    const std::vector<Job> jobs = PlanJobs(names, options);
    out += options.merge ? Merge(options, jobs) : Convert(options, jobs);
    return Answer(out + "}");
}

// The summary line of a log whose document was written to output (trelvar_convert's): {"summary":
// "..."}, or an empty one when the log cannot be read now.
EMSCRIPTEN_KEEPALIVE const char* trelvar_summarize(const char* controls, const char* log,
                                                   const char* output) {
    std::string line;
    try {
        line = Summarize(log, output, OptionsOf(controls).document);
    } catch (const std::exception&) {
    }
    return Answer("{\"summary\":" + Json(line) + "}");
}

// Reads the log's points for its drawing, split as the controls split the track; the number
// of points, each three doubles at trelvar_drawing_points (latitude, longitude, 1 where a
// segment starts). -1 when the log cannot be read.
EMSCRIPTEN_KEEPALIVE int trelvar_draw(const char* controls, const char* log) {
    try {
        Draw(log, OptionsOf(controls).document);
    } catch (const std::exception&) {
        drawing.clear();
        return -1;
    }
    return static_cast<int>(drawing.size());
}

EMSCRIPTEN_KEEPALIVE const double* trelvar_drawing_points() {
    return reinterpret_cast<const double*>(drawing.data());
}

// The CRC-32 of the ZIP archive of every document, from crc on.
EMSCRIPTEN_KEEPALIVE unsigned trelvar_crc32(unsigned crc, const unsigned char* data, unsigned size) {
    return static_cast<unsigned>(crc32(crc, data, size));
}

}  // extern "C"
