// A layout table for a test build of the program whose start-up must fail: its one control
// names a window class that no one registered, so the form cannot be created.
#include "form_layout.h"

namespace trelvar::win {
namespace {

constexpr ControlLayout kControls[] = {
    {L"InputFileNameEdt", L"TNoSuchControl", L"", 16, 72, 473, 21, 0, 110, 0, 0,
     ControlFont::kWindow, false},
};

constexpr FormLayout kBrokenForm = {
    .class_name = L"TMainForm",
    .caption = L"MainForm",
    .font = {L"MS Sans Serif", 11, false, false},
    .title_font = {},
    .controls = kControls,
};

}  // namespace

const FormLayout& MainFormLayout() {
    return kBrokenForm;
}

}  // namespace trelvar::win
