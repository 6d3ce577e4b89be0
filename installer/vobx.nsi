; The Windows installer: the 64-bit Vobx.ax into the 64-bit program folder and the 32-bit one into
; the 32-bit program folder, each registered by regsvr32 of its own bitness, with the capture
; example of each bitness and the licence; the test camera and the application header are
; optional. An upgrade removes the previous install's files and registrations first but never
; the camera settings the filter saved; the uninstaller removes the files, the registrations and
; the settings keys the filter wrote, and keeps values an administrator set (UseRegistry,
; matrices, defaults).
;
;   makensis -DVERSION=X.Y.Z -DBIN64=<64-bit bin> -DBIN32=<32-bit bin> -DSOURCE=<source tree>
;            -DOUTFILE=<setup.exe> vobx.nsi
;
; Command line of the installer: /S (silent), /D=<64-bit folder> (last, unquoted, as always),
; /DIR32=<32-bit folder>, /NOTESTCAMERA, /NOHEADER.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh
!include MUI2.nsh

!define PRODUCT "vobx"
!define PUBLISHER "The vobx developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vobx"
; Where the filter keeps camera settings (64-bit view).
!define SETTINGS_COMPANY_KEY "Software\Korvanta Corporation"
!define SETTINGS_KEY "${SETTINGS_COMPANY_KEY}\Tarvo"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Left empty so that .onInit can tell a /D folder from none and then take the previous install's.
InstallDir ""
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence, ${PUBLISHER}"

Var Dir32

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${SOURCE}/LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 64-bit filter, its example program and the header go here."
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 32-bit filter and its example program go here."
!define MUI_DIRECTORYPAGE_VARIABLE $Dir32
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Runs regsvr32 of one bitness on a module ($R0 path, $R1 "64" or "32", $R2 "" or "/u"); the
; installer is a 32-bit process, so the 64-bit regsvr32 is reached with file system redirection
; off. Sets the error flag when regsvr32 fails.
!macro RegistrationFunction un
Function ${un}RunRegsvr32
    ${If} $R1 == "64"
        ${DisableX64FSRedirection}
    ${EndIf}
    ClearErrors
    ExecWait '"$SYSDIR\regsvr32.exe" /s $R2 "$R0"' $R3
    ${EnableX64FSRedirection}
    ${If} ${Errors}
    ${OrIf} $R3 <> 0
        DetailPrint "regsvr32 $R2 $R0 ($R1-bit) failed: $R3"
        SetErrors
    ${EndIf}
FunctionEnd

; Unregisters and deletes what an install put into the 64-bit folder $R5 and the 32-bit folder $R6.
Function ${un}RemoveInstall
    ${If} $R5 != ""
    ${AndIf} ${FileExists} "$R5\Vobx.ax"
        StrCpy $R1 "64"
        StrCpy $R2 "/u"
        StrCpy $R0 "$R5\Vobx.ax"
        Call ${un}RunRegsvr32
        ${If} ${FileExists} "$R5\VobxTestCamera.ax"
            StrCpy $R0 "$R5\VobxTestCamera.ax"
            Call ${un}RunRegsvr32
        ${EndIf}
    ${EndIf}
    ${If} $R6 != ""
    ${AndIf} ${FileExists} "$R6\Vobx.ax"
        StrCpy $R1 "32"
        StrCpy $R2 "/u"
        StrCpy $R0 "$R6\Vobx.ax"
        Call ${un}RunRegsvr32
        ${If} ${FileExists} "$R6\VobxTestCamera.ax"
            StrCpy $R0 "$R6\VobxTestCamera.ax"
            Call ${un}RunRegsvr32
        ${EndIf}
    ${EndIf}
    ${If} $R5 != ""
        Delete "$R5\Vobx.ax"
        Delete "$R5\VobxTestCamera.ax"
        Delete "$R5\capture.exe"
        Delete "$R5\LICENSE"
        Delete "$R5\include\vobx\bayer_to_rgb.h"
        RMDir "$R5\include\vobx"
        RMDir "$R5\include"
        Delete "$R5\uninstall.exe"
        RMDir "$R5"
    ${EndIf}
    ${If} $R6 != ""
        Delete "$R6\Vobx.ax"
        Delete "$R6\VobxTestCamera.ax"
        Delete "$R6\capture.exe"
        RMDir "$R6"
    ${EndIf}
FunctionEnd
!macroend
!insertmacro RegistrationFunction ""
!insertmacro RegistrationFunction "un."

; Registers $R0 with regsvr32 of bitness $R1; stops the install when that fails.
Function RegisterModule
    StrCpy $R2 ""
    Call RunRegsvr32
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "Registering $R0 failed." /SD IDOK
        SetErrorLevel 3
        Abort
    ${EndIf}
FunctionEnd

Section "Bayer To RGB filter (64-bit and 32-bit)" SecFilter
    SectionIn RO
    SetRegView 64
    ; An upgrade: the previous install's modules are unregistered and its files removed, wherever
    ; it was; the settings key is left alone.
    ReadRegStr $R5 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R6 HKLM "${UNINSTALL_KEY}" "InstallLocation32"
    ${If} $R5 != ""
        DetailPrint "Removing the previous install in $R5 and $R6"
        Call RemoveInstall
        ClearErrors
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${BIN64}/Vobx.ax"
    File "${BIN64}/capture.exe"
    File "${SOURCE}/LICENSE"
    SetOutPath "$Dir32"
    File "${BIN32}/Vobx.ax"
    File "${BIN32}/capture.exe"

    StrCpy $R0 "$INSTDIR\Vobx.ax"
    StrCpy $R1 "64"
    Call RegisterModule
    StrCpy $R0 "$Dir32\Vobx.ax"
    StrCpy $R1 "32"
    Call RegisterModule

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (Bayer To RGB filter)"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation32" "$Dir32"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Test camera (a capture source that plays raw files)" SecCamera
    SetOutPath "$INSTDIR"
    File "${BIN64}/VobxTestCamera.ax"
    SetOutPath "$Dir32"
    File "${BIN32}/VobxTestCamera.ax"
    StrCpy $R0 "$INSTDIR\VobxTestCamera.ax"
    StrCpy $R1 "64"
    Call RegisterModule
    StrCpy $R0 "$Dir32\VobxTestCamera.ax"
    StrCpy $R1 "32"
    Call RegisterModule
SectionEnd

Section "Application header (bayer_to_rgb.h)" SecHeader
    SetOutPath "$INSTDIR\include\vobx"
    File "${SOURCE}/include/vobx/bayer_to_rgb.h"
SectionEnd

; Runs after every section: the size the installed-programs list shows.
Section "-Size"
    SetRegView 64
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "$Dir32" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        SetErrorLevel 1
        Abort
    ${EndIf}
    SetRegView 64
    ${GetParameters} $R9
    ClearErrors
    ${GetOptions} $R9 "/DIR32=" $Dir32
    ${If} ${Errors}
    ${OrIf} $Dir32 == ""
        ReadRegStr $Dir32 HKLM "${UNINSTALL_KEY}" "InstallLocation32"
        ${If} $Dir32 == ""
            StrCpy $Dir32 "$PROGRAMFILES32\${PRODUCT}"
        ${EndIf}
    ${EndIf}
    ${If} $INSTDIR == ""
        ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
        ${EndIf}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R9 "/NOTESTCAMERA" $R8
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecCamera}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R9 "/NOHEADER" $R8
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecHeader}
    ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
!insertmacro MUI_DESCRIPTION_TEXT ${SecFilter} "Vobx.ax for 64-bit and 32-bit programs, the capture example of each bitness and the licence."
!insertmacro MUI_DESCRIPTION_TEXT ${SecCamera} "VobxTestCamera.ax of each bitness: a video capture source that plays raw frames, for trying the filter without a camera."
!insertmacro MUI_DESCRIPTION_TEXT ${SecHeader} "The public header for applications that steer the filter."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes the filter's camera settings keys (model\serial\Vobx) and every key of the settings
; tree left empty by that; keys that still hold values (an administrator's UseRegistry switch,
; model matrices and defaults) stay.
Function un.RemoveCameraSettings
    StrCpy $0 0
    ${Do}
        EnumRegKey $1 HKLM "${SETTINGS_KEY}" $0
        ${If} $1 == ""
            ${Break}
        ${EndIf}
        ${If} $1 != "Matrices"
        ${AndIf} $1 != "Defaults"
            StrCpy $2 0
            ${Do}
                EnumRegKey $3 HKLM "${SETTINGS_KEY}\$1" $2
                ${If} $3 == ""
                    ${Break}
                ${EndIf}
                DeleteRegKey HKLM "${SETTINGS_KEY}\$1\$3\Vobx"
                DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}\$1\$3"
                ; A key deleted moves the next one to this index.
                EnumRegKey $4 HKLM "${SETTINGS_KEY}\$1" $2
                ${If} $4 == $3
                    IntOp $2 $2 + 1
                ${EndIf}
            ${Loop}
        ${EndIf}
        DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}\$1"
        EnumRegKey $4 HKLM "${SETTINGS_KEY}" $0
        ${If} $4 == $1
            IntOp $0 $0 + 1
        ${EndIf}
    ${Loop}
    DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKLM "${SETTINGS_COMPANY_KEY}"
FunctionEnd

Section "Uninstall"
    SetRegView 64
    ReadRegStr $R6 HKLM "${UNINSTALL_KEY}" "InstallLocation32"
    StrCpy $R5 "$INSTDIR"
    Call un.RemoveInstall
    ${If} ${Errors}
        SetErrorLevel 3
    ${EndIf}
    Call un.RemoveCameraSettings
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
