// The main window's controls. The captions are the program's own, typos included
// ("GoogleEart", SelectOutputFineNameBtn): users and their habits know them by these.
#include "form_layout.h"
#include "main_form_ids.h"

namespace trelvar::win {
namespace {

using enum ControlFont;

constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
constexpr DWORD kEdit = ES_AUTOHSCROLL | ES_LEFT;

constexpr ControlLayout kControls[] = {
    // name, kind, caption, left, top, width, height, tab order, id, style, ex style, font, sized
    {L"Label1", L"STATIC", L"Convert Trelvar 3.0 track to GoogleEart KML", 24, 16, 324, 16,
     kNoTabStop, kLabel1Id, SS_CENTER | SS_NOPREFIX, 0, kTitle, true},
    {L"Label2", L"STATIC", L"Trelvar 3.0 track file name:", 16, 56, 145, 13, kNoTabStop, kLabel2Id,
     kLabel, 0, kWindow, true},
    {L"InputFileNameEdt", L"EDIT", L"", 16, 72, 473, 21, 0, kInputFileNameEdtId, kEdit,
     WS_EX_CLIENTEDGE, kWindow, false},
    {L"SelectInputFileBtn", L"BUTTON", L"...", 496, 72, 25, 21, 1, kSelectInputFileBtnId,
     BS_PUSHBUTTON, 0, kWindow, false},
    {L"Label3", L"STATIC", L"Output file name", 16, 112, 77, 13, kNoTabStop, kLabel3Id, kLabel, 0,
     kWindow, true},
    {L"OutputFileNameEdt", L"EDIT", L"", 16, 128, 473, 21, 2, kOutputFileNameEdtId, kEdit,
     WS_EX_CLIENTEDGE, kWindow, false},
    {L"SelectOutputFineNameBtn", L"BUTTON", L"...", 496, 128, 25, 21, 3, kSelectOutputFineNameBtnId,
     BS_PUSHBUTTON, 0, kWindow, false},
    {L"Label4", L"STATIC", L"Track name (for Google)", 16, 168, 115, 13, kNoTabStop, kLabel4Id,
     kLabel, 0, kWindow, true},
    {L"TrkNameEdt", L"EDIT", L"", 16, 184, 505, 21, 6, kTrkNameEdtId, kEdit, WS_EX_CLIENTEDGE,
     kWindow, false},
    // The default button: Enter in an edit box converts.
    {L"ConvertBtn", L"BUTTON", L"&Convert", 240, 216, 137, 33, 4, kConvertBtnId, BS_DEFPUSHBUTTON,
     0, kWindow, false},
    // The cancel button: Esc anywhere exits.
    {L"ExitBtn", L"BUTTON", L"&Exit", 384, 216, 137, 33, 5, kExitBtnId, BS_PUSHBUTTON, 0, kWindow,
     false},
};

constexpr FormLayout kMainForm = {
    .class_name = L"TMainForm",
    .caption = L"MainForm",
    .screen_left = 344,
    .screen_top = 273,
    .client_width = 537,
    .client_height = 263,
    .font = {L"MS Sans Serif", 11, false, false},
    .title_font = {L"MS Sans Serif", 15, true, true},
    .controls = kControls,
};

}  // namespace

const FormLayout& MainFormLayout() {
    return kMainForm;
}

}  // namespace trelvar::win
