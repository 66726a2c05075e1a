#include "text_wrap.h"

namespace trelvar::win {
namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<TextLine> WrapText(std::wstring_view text, int max_width,
                               const std::function<int(std::wstring_view)>& width_of) {
    std::vector<TextLine> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // The paragraph's end: the next line end, or the text's.
        std::size_t hard_end = text.find(L'\n', begin);
        const bool has_newline = hard_end != std::wstring_view::npos;
        if (!has_newline)
            hard_end = text.size();
        std::size_t shown_end = hard_end;
        if (has_newline && shown_end > begin && text[shown_end - 1] == L'\r')
            --shown_end;

        // The longest prefix of the paragraph that fits (width grows with length).
        std::size_t fit = begin;
        std::size_t low = begin + 1, high = shown_end;
        while (low <= high) {
            const std::size_t mid = low + (high - low) / 2;
            if (width_of(text.substr(begin, mid - begin)) <= max_width) {
                fit = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }

        std::size_t end;  // where the next line starts
        if (fit == shown_end) {
            end = has_newline ? hard_end + 1 : hard_end;
            lines.push_back({begin, end - begin, shown_end - begin});
            begin = end;
            continue;
        }
        // Prefer to break after the last blank run that the fitting part reaches.
        std::size_t cut = fit;
        while (cut > begin && !IsBlank(text[cut]) && !IsBlank(text[cut - 1]))
            --cut;
        if (cut == begin) {
            cut = fit == begin ? begin + 1 : fit;  // a word wider than a line: break anywhere
            end = cut;
        } else {
            end = cut;
            while (end < shown_end && IsBlank(text[end]))
                ++end;  // blanks at the break end the line, unseen
        }
        std::size_t shown = cut;
        while (shown > begin && IsBlank(text[shown - 1]))
            --shown;
        if (end == shown_end && has_newline)
            end = hard_end + 1;
        lines.push_back({begin, end - begin, shown - begin});
        begin = end;
    }
    return lines;
}

}  // namespace trelvar::win
