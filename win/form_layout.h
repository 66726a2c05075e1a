// The main window's layout as data: the form's frame, its two fonts and the table of its
// controls (name, window class, caption, designed rectangle, tab order, command id, style).
// TMainForm creates the controls by reading this table; nothing about a control's place or
// caption lives in code. Positions and sizes are pixels of the design, where the window font
// is 8 points at 96 dpi and its "0" is kDesignFontHeight pixels high; ScaleByFontHeight
// (window_rules.h) carries them to the font the window really gets.
//
// MainFormLayout() is defined in main_form_layout.cpp, which a test build replaces with a
// broken table to exercise the start-up failure.
#pragma once

#include <windows.h>

#include <span>

#include "window_rules.h"

namespace trelvar::win {

inline constexpr int kNoTabStop = -1;

enum class ControlFont { kWindow, kTitle };

struct ControlLayout {
    const wchar_t* name;
    const wchar_t* kind;  // the window class that implements the control
    const wchar_t* caption;
    int left, top, width, height;  // designed, in the client area
    int tab_order;                 // kNoTabStop for labels
    int id;                        // the command id sent to the form
    DWORD style;                   // besides WS_CHILD, WS_VISIBLE and WS_TABSTOP
    DWORD ex_style;
    ControlFont font;
    bool size_to_text;  // a label: the designed size is a first guess
};

struct FontLayout {
    const wchar_t* face = nullptr;
    int height = 0;  // character height in pixels at 96 dpi
    bool bold = false;
    bool fixed_pitch = false;
};

struct FormLayout {
    const wchar_t* class_name = nullptr;
    const wchar_t* caption = nullptr;
    int screen_left = 0, screen_top = 0;  // the outer top-left corner where the form first shows
    int client_width = 0, client_height = 0;
    FontLayout font, title_font;
    std::span<const ControlLayout> controls;
};

const FormLayout& MainFormLayout();

// The font a FontLayout describes, at height pixels (the layout's height already scaled).
// Throws std::system_error when the system cannot make it.
HFONT CreateLayoutFont(const FontLayout& font, int height);

}  // namespace trelvar::win
