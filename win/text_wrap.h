// Breaking a message box's text into lines no wider than a limit, without touching the text:
// the lines are ranges of it, so the box can show every character and still hand back the
// message exactly as it was (a path copied out of a box is the real path). No Win32 here; the
// box supplies how wide a piece of text is.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace trelvar::win {

struct TextLine {
    std::size_t begin;
    std::size_t length;  // including the blanks and line end the line was broken after
    std::size_t shown;   // the part drawn: without those trailing blanks and line end
};

// Lines of text at most max_width wide by width_of: broken after blanks where a word would
// overflow, at "\n" (and "\r\n") always, and inside a word that is wider than a whole line,
// at the last character that still fits (at least one character per line). The lines'
// lengths add up to the text's.
std::vector<TextLine> WrapText(std::wstring_view text, int max_width,
                               const std::function<int(std::wstring_view)>& width_of);

}  // namespace trelvar::win
