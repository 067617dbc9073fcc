; The players' installer: puts the launcher into the RAGE Multiplayer client's folder, for
; the current user only (no administrator's rights), with Start-menu and desktop shortcuts
; and an entry in the system's list of installed programs. Made by
; scripts/release/installer.sh, which defines PRODUCT, SHORT, VERSION, BRAND, EXE, ICON,
; OUTFILE and REPLACED (the lines that remove what the installers of the launchers this one
; replaces left: their exe beside it, shortcuts and uninstall entries) from the launcher's
; build.
;   setup.exe [/S] [/D=FOLDER]          the client's folder is found unless /D= names one
;   <SHORT>-uninstall.exe [/S] [/REMOVEDATA]
; A silent install that finds no client folder installs nothing and ends with status 2.
; Uninstalling removes what was installed and keeps the player's config.json and the
; launcher's data (log, kept sign-in, browser data) unless asked (/REMOVEDATA, or "Да").
; A 64-bit installer, as the launcher is (and Windows on which it runs).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The same inputs give the same bytes: no file times kept.
SetDateSave off
CRCCheck on

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALLER "${SHORT}-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SHORT}"
!define CLIENT "ragemp_v.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir ""
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${BRAND}"
VIAddVersionKey /LANG=1049 "FileDescription" "${PRODUCT}: установка"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${BRAND}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "Лаунчер устанавливается в папку RAGE Multiplayer (ту, где лежит ${CLIENT})."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckClientFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${SHORT}.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Var removeData

; $0: a candidate folder; $1 on return: "yes" when the client is there.
Function HasClient
  StrCpy $1 "no"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${CLIENT}"
    StrCpy $1 "yes"
  ${EndIf}
FunctionEnd

Function .onInit
  ; /D= (already in $INSTDIR) wins; then the client's own registry value; then the usual places.
  ${If} $INSTDIR == ""
    ReadRegStr $0 HKCU "Software\RAGE" "ragemp_path"
    Call HasClient
    ${If} $1 == "yes"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $0 "C:\RAGEMP"
    Call HasClient
    ${If} $1 == "yes"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $0 "$LOCALAPPDATA\RAGEMP"
    Call HasClient
    ${If} $1 == "yes"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $0 "$PROGRAMFILES64\RAGEMP"
    Call HasClient
    ${If} $1 == "yes"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${Silent}
      ; Nobody to ask: nothing is installed.
      SetErrorLevel 2
      Quit
    ${EndIf}
    StrCpy $INSTDIR "C:\RAGEMP"
  ${EndIf}
FunctionEnd

; The folder the player picked: without the client there the launcher cannot start it.
Function CheckClientFolder
  StrCpy $0 $INSTDIR
  Call HasClient
  ${If} $1 != "yes"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "В папке $INSTDIR нет ${CLIENT}: лаунчер не сможет запустить игру оттуда. Установить всё равно?" IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File "/oname=${SHORT}.exe" "${EXE}"
  SetShellVarContext current
  !include "${REPLACED}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${SHORT}.exe" "" "$INSTDIR\${SHORT}.exe" 0
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${SHORT}.exe" "" "$INSTDIR\${SHORT}.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${BRAND}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${SHORT}.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=${SHORT}.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  StrCpy $removeData "no"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $removeData "yes"
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Удалить также настройки (config.json) и данные лаунчера (журнал, сохранённый вход)?" IDNO +2
    StrCpy $removeData "yes"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; What was installed, and the launcher's own update files beside it; never the client's.
  Delete "$INSTDIR\${SHORT}.exe"
  Delete "$INSTDIR\${SHORT}.exe.new"
  Delete "$INSTDIR\${SHORT}.exe.old-*"
  Delete "$INSTDIR\${SHORT}.exe.partial-*"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $removeData == "yes"
    Delete "$INSTDIR\config.json"
    Delete "$INSTDIR\config.json.bak"
    RMDir /r "$LOCALAPPDATA\${SHORT}"
    RMDir /r "$APPDATA\${SHORT}.exe"
  ${EndIf}
  ; The folder only when nothing is left in it (it is the client's).
  RMDir "$INSTDIR"
SectionEnd
