// Reads a track log as a stream of chunks and hands each data line's first four fields, with the
// line's number, to a sink: the reading behind the GPX document and the summary of a track
// (track_point_reader.h), beside the KML document's own cut of the line (kml_line_cutter.h).
//
// The line rules are the same as there: a byte-order mark at the log's start is skipped, a line
// ends at LF, a CR is dropped wherever it stands (before the LF it is part of the line end), a
// Ctrl-Z ends the input, and empty lines and lines starting with "#" are no data lines. Lines
// are numbered from 1 over all of them, comments and empty ones included, as an editor shows
// them, so the numbers in the messages lead the user to the line.
//
// A line whole in one chunk with no CR in its first four fields (one before its LF is the usual
// line end) is cut in place, in one pass that finds its LF and first four spaces 16 bytes at a
// time. Any other is collected in a buffer that keeps only its first four fields (up to
// the fourth space) and passes over the rest, so memory is bounded by those fields, never by the
// length of a line or the number of lines. The four fields may hold kMaxFieldBytes together, as
// the KML cut's two may; a longer line is refused, or, where the line is read beside the KML cut
// for a summary (which must not make a conversion fail that the document alone would not), read
// without its date and time as long as its first two fields keep to the limit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log/kml_line_cutter.h"
#include "log/line_rules.h"
#include "log/track_point_reader.h"

namespace trelvar {

// Sink: callable as sink(const TrackLineFields& fields, std::uint64_t line_number), where the
// fields view the chunk or the scanner's buffer and are valid during the call only.
template <class Sink>
class PointLineScanner {
  public:
    // max_field_bytes is a knob for tests; the default is kMaxFieldBytes.
    explicit PointLineScanner(Sink sink, std::size_t max_field_bytes = kMaxFieldBytes,
                              LongDateAndTime long_date_and_time = LongDateAndTime::kRefuseTheLine)
        : sink_(std::move(sink)),
          max_field_bytes_(max_field_bytes),
          long_date_and_time_(long_date_and_time) {}

    // Scans the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read. Throws ELogLineTooLong, and what the sink throws.
    bool Feed(std::string_view chunk) {
        if (!ended_)
            mark_.Pass(chunk, [this](std::string_view text) { FeedText(text); });
        return !ended_;
    }

    // For a scan that starts at a line start inside the log (a second reading of part of it):
    // the lines before are counted as lines_before, and no byte-order mark is looked for.
    void ResumeAfter(std::uint64_t lines_before) {
        line_number_ = lines_before;
        mark_.PassNone();
    }

    // Ends the last line when the input ends without a line end.
    void Finish() {
        mark_.Finish([this](std::string_view text) { FeedText(text); });
        if (holding_)
            TakeHeldLine();
    }

  private:
    // The log's text after the byte-order mark.
    void FeedText(std::string_view chunk) {
        if (ended_)
            return;
        const char* p = chunk.data();
        const char* end = EndOfInputIn(chunk, ended_);
        while (p < end) {
            if (!holding_) {
                const char* next = CutLineInPlace(p, end);
                if (next != nullptr) {
                    p = next;
                    continue;
                }
            }
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (lf == nullptr) {
                Hold(p, end);
                break;
            }
            Hold(p, lf);
            TakeHeldLine();
            p = lf + 1;
        }
        if (ended_ && holding_)
            TakeHeldLine();
    }

    // The LF of the line at p and its first four spaces, as far as they are found.
    struct LineCut {
        const char* lf = nullptr;
        const char* cr = nullptr;  // the first CR, when one stands before the LF
        const char* spaces[4] = {};
        int space_count = 0;

        void AddSpaces(const char* base, unsigned bits) {
            for (; bits != 0 && space_count < 4; bits &= bits - 1)
                spaces[space_count++] = base + std::countr_zero(bits);
        }
    };

    // Cuts the line at p in place when its LF is in [p, end) and no CR stands in its first four
    // fields, and returns where the next line starts; otherwise returns nullptr, having done
    // nothing.
    const char* CutLineInPlace(const char* p, const char* end) {
        LineCut cut;
        const char* q = p;
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i space = _mm_set1_epi8(' ');
        for (; end - q >= 16; q += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const auto lf_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
            // Only what stands before the LF belongs to the line.
            const unsigned before_lf = lf_bits != 0 ? (lf_bits & -lf_bits) - 1 : 0xFFFF;
            cut.AddSpaces(
                q, static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & before_lf);
            const unsigned cr_bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) & before_lf;
            if (cr_bits != 0 && cut.cr == nullptr)
                cut.cr = q + std::countr_zero(cr_bits);
            if (lf_bits != 0) {
                cut.lf = q + std::countr_zero(lf_bits);
                break;
            }
        }
#endif
        for (; cut.lf == nullptr && q < end; ++q) {
            if (*q == '\n')
                cut.lf = q;
            else if (*q == ' ')
                cut.AddSpaces(q, 1);
            else if (*q == '\r' && cut.cr == nullptr)
                cut.cr = q;
        }
        if (cut.lf == nullptr)
            return nullptr;
        const char* stop = cut.lf != p && cut.lf[-1] == '\r' ? cut.lf - 1 : cut.lf;
        // Where each field starts and ends; fields after the last space are empty at stop.
        const auto start = [&](int i) {
            return i == 0 ? p : i <= cut.space_count ? cut.spaces[i - 1] + 1 : stop;
        };
        const auto finish = [&](int i) { return i < cut.space_count ? cut.spaces[i] : stop; };
        const char* fields_end = finish(3);
        if (cut.cr != nullptr && cut.cr < fields_end)
            return nullptr;
        ++line_number_;
        if (stop != p && *p != '#') {
            TrackLineFields fields;
            fields.latitude = View(start(0), finish(0));
            fields.longitude = View(start(1), finish(1));
            if (static_cast<std::size_t>(fields_end - p) > max_field_bytes_) {
                RefuseUnlessNoTime(static_cast<std::size_t>(finish(1) - p));
            } else {
                fields.date = View(start(2), finish(2));
                fields.time = View(start(3), finish(3));
            }
            sink_(fields, line_number_);
        }
        return cut.lf + 1;
    }

    static std::string_view View(const char* b, const char* e) {
        return std::string_view(b, static_cast<std::size_t>(e - b));
    }

    // For a line whose four fields, first_two_size bytes of them the first two, pass the limit:
    // throws ELogLineTooLong unless it is to be read without date and time and may be.
    void RefuseUnlessNoTime(std::size_t first_two_size) const {
        if (long_date_and_time_ == LongDateAndTime::kRefuseTheLine)
            throw ELogLineTooLong(line_number_, LimitedFields::kFirstFour);
        if (first_two_size > max_field_bytes_)
            throw ELogLineTooLong(line_number_, LimitedFields::kFirstTwo);
    }

    void StartHolding() {
        holding_ = true;
        held_fields_complete_ = false;
        held_spaces_ = 0;
        held_.clear();
    }

    // Adds [p, e), a piece of the held line without its LF, keeping the first four fields only.
    void Hold(const char* p, const char* e) {
        if (!holding_) {
            ++line_number_;
            StartHolding();
        }
        while (p < e && !held_fields_complete_) {
            const auto* space = static_cast<const char*>(std::memchr(p, ' ', e - p));
            const char* piece_end = space != nullptr ? space + 1 : e;
            AppendWithoutCr(held_, p, piece_end);
            if (space != nullptr && ++held_spaces_ == 4)
                held_fields_complete_ = true;
            if (space != nullptr && held_spaces_ == 2)
                held_first_two_ = held_.size() - 1;
            // The same measure as Take's, which leaves out the fourth space.
            if (held_.size() - (held_fields_complete_ ? 1 : 0) > max_field_bytes_) {
                RefuseUnlessNoTime(held_spaces_ >= 2 ? held_first_two_ : held_.size());
                // Past the limit in the date or time: the line is kept without them.
                held_.resize(held_first_two_);
                held_fields_complete_ = true;
            }
            p = piece_end;
        }
    }

    void TakeHeldLine() {
        holding_ = false;
        Take(held_);
    }

    // A whole line without CRs.
    void Take(std::string_view line) {
        if (line.empty() || line.front() == '#')
            return;
        TrackLineFields fields = SplitTrackLine(line);
        if (static_cast<std::size_t>(fields.time.data() + fields.time.size() - line.data()) >
            max_field_bytes_) {
            RefuseUnlessNoTime(static_cast<std::size_t>(fields.longitude.data() +
                                                        fields.longitude.size() - line.data()));
            fields.date = fields.time = std::string_view{};
        }
        sink_(fields, line_number_);
    }

    Sink sink_;
    std::size_t max_field_bytes_;
    LongDateAndTime long_date_and_time_;
    ByteOrderMarkSkip mark_;
    std::uint64_t line_number_ = 0;  // of the line begun last
    bool ended_ = false;
    bool holding_ = false;               // a line is being collected in held_
    bool held_fields_complete_ = false;  // its fourth space is in: the rest is passed over
    int held_spaces_ = 0;
    std::size_t held_first_two_ = 0;  // where its second space stands in held_, once it is in
    std::string held_;
};

}  // namespace trelvar
