// The command ids of the main window's controls. Convert and Exit carry the dialog manager's
// IDOK and IDCANCEL, so Enter and Esc reach them the way they reach any dialog's default and
// cancel buttons.
#pragma once

#include <windows.h>

namespace trelvar::win {

inline constexpr int kConvertBtnId = IDOK;
inline constexpr int kExitBtnId = IDCANCEL;
inline constexpr int kLabel1Id = 101;
inline constexpr int kLabel2Id = 102;
inline constexpr int kLabel3Id = 103;
inline constexpr int kLabel4Id = 104;
inline constexpr int kInputFileNameEdtId = 110;
inline constexpr int kSelectInputFileBtnId = 111;
inline constexpr int kOutputFileNameEdtId = 112;
inline constexpr int kSelectOutputFineNameBtnId = 113;
inline constexpr int kTrkNameEdtId = 114;

}  // namespace trelvar::win
