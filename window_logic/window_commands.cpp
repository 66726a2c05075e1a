#include "window_commands.h"

#include "base/in_out_error.h"
#include "base/path_text.h"
#include "field_path.h"
#include "log/line_fields.h"
#include "output/output_replacement.h"
#include "pipeline/convert_track.h"
#include "platform/file_io.h"
#include "request/output_name.h"

namespace trelvar {

namespace {

// Turns the busy cursor off on every way out of the conversion, the error ways included.
class Busy {
  public:
    explicit Busy(WindowHost& host) : host_(host) { host_.SetBusy(true); }
    ~Busy() { Off(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    void Off() {
        if (on_)
            host_.SetBusy(false);
        on_ = false;
    }

  private:
    WindowHost& host_;
    bool on_ = true;
};

// The notice after a conversion: "Converting is OK", then each of the command line's notes about
// lines that gave no point or time on a line of its own; a log without such lines keeps the
// notice as it has always been.
std::string SuccessText(const TrackConverter& converter) {
    std::string text(kConvertingIsOk);
    for (const std::string& note : converter.LineNotes())
        text.append("\n").append(note);
    return text;
}

// The window's conversion: the log shared with readers only, as the window has always opened
// it; the document in the format its output's name says, with nothing else asked for.
ConversionRequest WindowRequest(const std::filesystem::path& input,
                                const std::filesystem::path& output, std::string_view track_name,
                                OutputReplacement::Existing existing) {
    ConversionRequest request;
    request.log = input;
    request.log_sharing = LogSharing::kReaders;
    request.output = output;
    request.existing = existing;
    request.track_name = std::string(track_name);
    request.options.format = FormatOfOutputName(PathToUtf8(output.filename()));
    return request;
}

// Converts request's log into the output that replacement is given (and, for a file to
// replace, has already opened); the notice comes only once the new document has taken its
// place. A file that appeared at the name meanwhile, or an earlier output the move may not
// replace after all, is left alone and the new document discarded.
void RunConversion(WindowHost& host, const ConversionRequest& request,
                   OutputReplacement& replacement, std::optional<OutputFile> opened) {
    Busy busy(host);
    const std::filesystem::path& output = request.output;
    InputFile log = InputFile::Open(request.log, request.log_sharing);
    TrackConverter converter;
    const bool replaces = opened.has_value();
    try {
        OutputFile document = opened ? std::move(*opened)
                                     : replacement.OpenOutput(output, request.existing);
        converter.Convert(
            std::move(log), std::move(document), request.track_name,
            [&] {
                try {
                    replacement.Commit();
                } catch (const EInOutError& e) {
                    // Another program has the earlier output open sharing its deletion, which
                    // the hold let pass, and Windows still replaces no open file: the earlier
                    // output stays, as a file that came to a new output's name does.
                    if (!replaces || e.code() != io_code::kSharingViolation)
                        throw;
                    throw EOutputExists(output);
                }
                busy.Off();
                host.ShowSuccess(SuccessText(converter));
            },
            request.options);
    } catch (const EOutputExists&) {
        busy.Off();
        host.ShowError(CantOverwriteText(PathToUtf8(output)));
    }
}

}  // namespace

std::optional<std::string> SameFileGuard(const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
    if (!SameFile(input, output))
        return {};
    return SameFileText(PathToUtf8(output));
}

LogFields ChooseLog(std::string_view chosen, std::string_view output_field) {
    LogFields fields{PathToUtf8(ExpandField(chosen)), std::string(output_field)};
    if (fields.output.empty())
        fields.output = ProposeOutputName(fields.input);
    return fields;
}

void Convert(WindowHost& host, std::string_view input_field, std::string_view output_field,
             std::string_view track_name) {
    if (input_field.empty())
        return;
    const std::filesystem::path input = ExpandField(input_field);
    // A pipe, a socket or a device is no log: opening it could wait for good.
    if (KindOfFile(input) != FileKind::kRegular) {
        host.ShowError(NotFoundText(PathToUtf8(input)));
        return;
    }
    if (output_field.empty())
        return;
    const std::filesystem::path output = ExpandField(output_field);
    // Asking to overwrite the log itself would end with the log replaced before it is read.
    if (const std::optional<std::string> same = SameFileGuard(input, output)) {
        host.ShowError(*same);
        return;
    }
    OutputReplacement replacement;
    std::optional<OutputFile> opened;
    OutputReplacement::Existing existing = OutputReplacement::Existing::kKeep;
    if (FileExists(output)) {
        if (host.AskOverwrite(OverwriteQuestion(PathToUtf8(output))) != Answer::kYes)
            return;
        // The old output stays until the new one is complete; here it is only made sure that it
        // can then be replaced (a read-only file, one in use by another conversion, one another
        // program keeps open on Windows without sharing its deletion, a folder that takes no
        // new file cannot), and held so that it still can.
        try {
            if (KindOfFile(output) != FileKind::kRegular)
                throw EInOutError(io_code::kAccessDenied);
            existing = OutputReplacement::Existing::kReplace;
            opened.emplace(replacement.OpenOutput(output, existing));
        } catch (const EInOutError&) {
            host.ShowError(CantOverwriteText(PathToUtf8(output)));
            return;
        }
    }
    RunConversion(host, WindowRequest(input, output, track_name, existing), replacement,
                  std::move(opened));
}

}  // namespace trelvar
