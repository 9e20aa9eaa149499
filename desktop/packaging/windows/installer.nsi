; The Windows installer. Per user: no administrator rights, the program in
; %LOCALAPPDATA%\Programs\<product>, a shortcut in the user's Programs menu,
; and an entry in the user's list of installed programs. /S installs and
; uninstalls without a window.
;
; build-installer.sh (beside this file) builds it and hands in, as defines,
; what settings.json says (PRODUCT_NAME, VERSION, VERSION_QUAD, IDENTIFIER,
; PUBLISHER, PACKAGE_NAME, ICON) and where the files are (PROGRAM, LOADER,
; BACKEND, NODE, NODE_LICENCE, OUTPUT).
;
; The WebView2 runtime is not carried: the program itself tells the person
; when it is missing, and what to do.
;
; The user's data (%LOCALAPPDATA%\<identifier>, the web view's data with it)
; is never named here: uninstalling leaves it where it is.

Unicode true
; The program is x64 only; so is its installer, which then never starts
; where the program could not.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PROGRAM_FILE "${PACKAGE_NAME}.exe"
!define UNINSTALLER_FILE "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTPUT}"
; A new version goes where the one before it is.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

LangString program_running ${LANG_PORTUGUESEBR} \
  "O ${PRODUCT_NAME} está aberto. Feche-o e tente de novo."

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "© ${PUBLISHER}, all rights reserved"

; A running program holds its files (and the server its node.exe) open, so
; they could be neither replaced nor removed: the person closes it first.
; Windows refuses to open a running program's file for writing, which is the
; question asked here; nothing is written. Silently, the answer is Cancel;
; the exit code is then 2, as for any installer that ends in .onInit.
!macro SET_1_IF_IN_USE file
  ${If} ${FileExists} "${file}"
    ClearErrors
    FileOpen $0 "${file}" a
    ${If} ${Errors}
      StrCpy $1 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend
!macro REFUSE_WHILE_RUNNING un
  Function ${un}RefuseWhileRunning
    again:
      StrCpy $1 0
      !insertmacro SET_1_IF_IN_USE "$INSTDIR\${PROGRAM_FILE}"
      !insertmacro SET_1_IF_IN_USE "$INSTDIR\node\node.exe"
      ${If} $1 = 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(program_running)" /SD IDCANCEL IDRETRY again
        Abort
      ${EndIf}
  FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

Function .onInit
  Call RefuseWhileRunning
FunctionEnd

Function un.onInit
  Call un.RefuseWhileRunning
FunctionEnd

; The program's own files, removed by name: the folder may be one the person
; chose (/D=) and hold other things.
!macro REMOVE_PROGRAM_FILES
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\dorv-app"
  RMDir /r "$INSTDIR\node"
!macroend

Section
  ; Over an older version, nothing of it stays behind to be mixed with this
  ; one's files.
  !insertmacro REMOVE_PROGRAM_FILES

  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  File "${LOADER}"
  ; The program finds the server in dorv-app and Node.js in node, beside
  ; itself (config/app_paths.cpp, startup/startup.cpp).
  SetOutPath "$INSTDIR\dorv-app\src\backend"
  File "${BACKEND}/server.mjs"
  File "${BACKEND}/migrar.mjs"
  SetOutPath "$INSTDIR\node"
  File "${NODE}"
  File "/oname=LICENSE.txt" "${NODE_LICENCE}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as the list of programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro REMOVE_PROGRAM_FILES
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  ; Only when nothing else is left in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
