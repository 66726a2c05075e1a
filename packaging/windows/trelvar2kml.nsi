; The Windows installer. It installs for the current user only, without administrator rights:
; the files of the portable zip under %LOCALAPPDATA%\Programs\trelvar2kml, a Start-menu
; shortcut to the window, an uninstaller listed in "Apps and features", and (as an option, off
; unless chosen) the command line's folder on the user's PATH. Every registry key it writes is
; under HKCU. It associates no file type: a .log is any program's log.
;
; Built by the windows_packages target (packaging/windows/CMakeLists.txt), which defines
;   VERSION  the release version, from the top CMakeLists.txt
;   STAGE    the staged folder that the zip holds
;   OUTFILE  the installer to write
;   HOMEPAGE the project's homepage, for "Apps and features"
;   ICON     the window's icon, which the installer and uninstaller wear too
; Command line: /S installs silently with the defaults; /ADDTOPATH also chooses the PATH
; option (with or without /S); /D=FOLDER (last) installs elsewhere.

!ifndef VERSION | STAGE | OUTFILE | HOMEPAGE | ICON
    !error "makensis needs -DVERSION=... -DSTAGE=... -DOUTFILE=... -DHOMEPAGE=... -DICON=..."
!endif

; Windows on x64 runs 64-bit installers natively, and so does Wine as Debian builds it.
Target amd64-unicode
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Trelvar2kml"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\trelvar2kml"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\trelvar2kml"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Copyright the trelvar2kml authors (MIT licence)"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; ---------------------------------------------------------------------------------------------
; The user's PATH lives in HKCU\Environment as one string that is often longer than the
; 1,024 characters an NSIS variable holds: read into a variable and written back, it would lose
; its end. So the value never enters a variable. It is read into a buffer of its own size
; (plus room for our entry) and edited there with the Windows string functions, inside
; ";" ... ";" sentinels so that every entry, the first and the last too, is found as ";ENTRY;".
; Any failure leaves the value as it was and tells the user.

!define HKCU_ENVIRONMENT_ACCESS 0x2001B ; KEY_READ | KEY_SET_VALUE
!define REG_SZ 1
!define REG_EXPAND_SZ 2
!define ERROR_FILE_NOT_FOUND 2
!define ERROR_NOT_ENOUGH_MEMORY 8
!define ERROR_INVALID_DATA 13

; Opens HKCU\Environment and reads Path into a fresh buffer laid out as ";PATH;".
; Out: $1 the key, $2 the buffer (each 0 when not there), $3 the value's type, $0 0 on success
; or a Windows error code. Pointers are compared as text: IntCmp would cut them to 32 bits.
!macro ReadUserPath
    StrCpy $1 0
    StrCpy $2 0
    System::Call 'advapi32::RegOpenCurrentUser(i ${HKCU_ENVIRONMENT_ACCESS}, *p .r5) i .r0'
    ${If} $0 = 0
        System::Call 'advapi32::RegCreateKeyExW(p r5, w "Environment", i 0, p 0, i 0, \
            i ${HKCU_ENVIRONMENT_ACCESS}, p 0, *p .r1, p 0) i .r0'
        System::Call 'advapi32::RegCloseKey(p r5)'
    ${EndIf}
    ${If} $0 = 0
        StrCpy $4 0
        System::Call 'advapi32::RegQueryValueExW(p r1, w "Path", p 0, *i .r3, p 0, *i r4 r4) i .r0'
        ${If} $0 = ${ERROR_FILE_NOT_FOUND}
            StrCpy $0 0
            StrCpy $3 ${REG_EXPAND_SZ}
            StrCpy $4 0
        ${ElseIf} $0 = 0
        ${AndIf} $3 <> ${REG_SZ}
        ${AndIf} $3 <> ${REG_EXPAND_SZ}
            StrCpy $0 ${ERROR_INVALID_DATA}
        ${EndIf}
    ${EndIf}
    ${If} $0 = 0
        ; ";" + value + terminator, ";" + folder + ";" + terminator, and some slack.
        StrLen $6 "$INSTDIR"
        IntOp $6 $6 + 16
        IntOp $6 $6 * 2
        IntOp $6 $6 + $4
        System::Alloc $6
        Pop $2
        ${If} $2 == 0
            StrCpy $0 ${ERROR_NOT_ENOUGH_MEMORY}
        ${Else}
            System::Call 'kernel32::lstrcpyW(p r2, w ";")'
            IntPtrOp $7 $2 + 2
            System::Call 'advapi32::RegQueryValueExW(p r1, w "Path", p 0, p 0, p r7, \
                *i r4 r4) i .r0'
            ${If} $4 = 0
                StrCpy $0 0
            ${EndIf}
            ; A value may be stored without its terminator.
            IntPtrOp $8 $7 + $4
            System::Call '*$8(&i2 0)'
            System::Call 'kernel32::lstrcatW(p r2, w ";")'
        ${EndIf}
    ${EndIf}
!macroend

; Writes the buffer's ";PATH;" back as the Path value (without the sentinels), or deletes the
; value when nothing is left of it. In: $1, $2, $3 as ReadUserPath left them. Out: $0 0 on success.
!macro WriteUserPath
    System::Call 'kernel32::lstrlenW(p r2) i .r6'
    ${If} $6 <= 2
        System::Call 'advapi32::RegDeleteValueW(p r1, w "Path") i .r0'
    ${Else}
        ; The closing sentinel goes; the value starts after the opening one.
        IntOp $8 $6 - 1
        IntOp $8 $8 * 2
        IntPtrOp $8 $2 + $8
        System::Call '*$8(&i2 0)'
        IntPtrOp $7 $2 + 2
        IntOp $6 $6 - 1 ; characters of the value plus its terminator
        IntOp $6 $6 * 2
        System::Call 'advapi32::RegSetValueExW(p r1, w "Path", i 0, i r3, p r7, i r6) i .r0'
    ${EndIf}
    ${If} $0 = 0
        ; Explorer and the programs it starts from now on read the new PATH.
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
!macroend

!macro CloseUserPath
    ${If} $2 != 0
        System::Free $2
    ${EndIf}
    ${If} $1 != 0
        System::Call 'advapi32::RegCloseKey(p r1)'
    ${EndIf}
!macroend

; Adds $INSTDIR to the end of the user's PATH unless it is there already.
; Out: $0 "added", "present" or a Windows error code.
Function AddToPath
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    !insertmacro ReadUserPath
    ${If} $0 = 0
        System::Call 'shlwapi::StrStrIW(p r2, w ";$INSTDIR;") p .r5'
        ${If} $5 != 0
            StrCpy $0 "present"
        ${Else}
            ; ";PATH;" + "FOLDER;": the closing sentinel becomes the separator. An empty PATH
            ; needs none; a PATH that ends with its own ";" keeps it after the folder, so that
            ; the uninstaller, taking ";FOLDER" out, gives back exactly what was there.
            StrCpy $4 ""
            System::Call 'kernel32::lstrlenW(p r2) i .r6'
            ${If} $6 > 2
                IntOp $8 $6 - 2
                IntOp $8 $8 * 2
                IntPtrOp $8 $2 + $8
                System::Call '*$8(&i2 .r5)'
                ${If} $5 = 59 ; ";"
                    StrCpy $4 ";"
                ${EndIf}
            ${EndIf}
            ${If} $6 <= 2
            ${OrIf} $4 == ";"
                IntOp $8 $6 - 1
                IntOp $8 $8 * 2
                IntPtrOp $8 $2 + $8
                System::Call '*$8(&i2 0)'
            ${EndIf}
            System::Call 'kernel32::lstrcatW(p r2, w "$INSTDIR;$4")'
            !insertmacro WriteUserPath
            ${If} $0 = 0
                StrCpy $0 "added"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    !insertmacro CloseUserPath
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; Removes every entry that is exactly $INSTDIR (in any letter case) from the user's PATH and
; leaves the rest as it was. Out: $0 0 on success or a Windows error code.
Function un.RemoveFromPath
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    !insertmacro ReadUserPath
    ${If} $0 = 0
        StrLen $4 "$INSTDIR"
        IntOp $4 $4 + 1 ; the entry and the ";" before it
        IntOp $4 $4 * 2
        StrCpy $6 0
        ${Do}
            System::Call 'shlwapi::StrStrIW(p r2, w ";$INSTDIR;") p .r5'
            ${If} $5 == 0
                ${Break}
            ${EndIf}
            ; Move what follows the entry (with the terminator) over ";ENTRY".
            IntPtrOp $7 $5 + $4
            System::Call 'kernel32::lstrlenW(p r7) i .r8'
            IntOp $8 $8 + 1
            IntOp $8 $8 * 2
            System::Call 'ntdll::RtlMoveMemory(p r5, p r7, p r8)'
            StrCpy $6 1
        ${Loop}
        ${If} $6 = 1
            !insertmacro WriteUserPath
        ${EndIf}
    ${EndIf}
    !insertmacro CloseUserPath
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; ---------------------------------------------------------------------------------------------

Section "!${PRODUCT}" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}/Trelvar2kml.exe"
    File "${STAGE}/trelvar2kml-cli.exe"
    File "${STAGE}/README.txt"
    File "${STAGE}/LICENSE.txt"
    File "${STAGE}/trelvar2kml.html"
    SetOutPath "$INSTDIR\examples"
    File "${STAGE}/examples/day1.log"
    SetOutPath "$INSTDIR\licenses"
    File "${STAGE}/licenses/mingw-w64.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The window starts in the user's profile, not in the program's folder.
    SetOutPath "$PROFILE"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\Trelvar2kml.exe" "" "$INSTDIR\Trelvar2kml.exe" 0 \
        SW_SHOWNORMAL "" "Convert Trelvar 3.0 track logs to KML files"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the trelvar2kml authors"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Trelvar2kml.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "The command line on my PATH" SecPath
    Call AddToPath
    ${If} $0 == "added"
        ; Only an entry this installer added is the uninstaller's to remove.
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
        DetailPrint "Added $INSTDIR to your PATH."
    ${ElseIf} $0 == "present"
        DetailPrint "$INSTDIR is on your PATH already."
    ${Else}
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "Your PATH was left as it was: it could not be changed (error $0).$\r$\n\
Add $INSTDIR to it yourself to run trelvar2kml-cli from any folder." /SD IDOK
    ${EndIf}
SectionEnd

Function .onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ADDTOPATH" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 = 1
        Call un.RemoveFromPath
        ${If} $0 != 0
            MessageBox MB_OK|MB_ICONEXCLAMATION \
                "Your PATH was left as it was: it could not be changed (error $0).$\r$\n\
Remove $INSTDIR from it yourself." /SD IDOK
        ${EndIf}
    ${EndIf}

    ; Only the files this installer put there: a log or KML the user kept in the folder stays,
    ; and so does the folder then.
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\Trelvar2kml.exe"
    Delete "$INSTDIR\trelvar2kml-cli.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\trelvar2kml.html"
    Delete "$INSTDIR\examples\day1.log"
    Delete "$INSTDIR\licenses\mingw-w64.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\examples"
    RMDir "$INSTDIR\licenses"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
