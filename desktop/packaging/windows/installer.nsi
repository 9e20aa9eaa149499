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
!include TextFunc.nsh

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

; What an install placed, one path below the program's folder per line, kept
; beside them. The folder may be one the person chose (/D=) and hold files of
; their own, even in node\ or dorv-app\: the next install and the uninstall
; remove exactly what is listed, then each folder left empty.
!define RECORD_FILE "installed-files.txt"

; Places one file and lists it; $9 is the open list.
!macro PLACE folder file
  SetOutPath "$INSTDIR${folder}"
  File "${file}"
!macroend
!macro LIST relative
  FileWrite $9 "${relative}$\r$\n"
!macroend

; A path from the list is removed only when it stays below the program's
; folder: no drive, no "..", no leading separator, nothing empty.
!macro REMOVE_LISTED un
  Function ${un}RemoveListed
    Exch $2
    Push $3
    Push $4
    Push $5
    StrCpy $3 $2 1
    StrCmp $2 "" done
    StrCmp $3 "\" done
    StrCmp $3 "/" done
    StrCpy $4 0
    check:
      StrCpy $3 $2 1 $4
      StrCmp $3 "" checked
      StrCmp $3 ":" done
      StrCpy $3 $2 2 $4
      StrCmp $3 ".." done
      IntOp $4 $4 + 1
      Goto check
    checked:
    Delete "$INSTDIR\$2"
    ; Each folder on the way up, when this left it empty.
    StrCpy $3 "$INSTDIR\$2"
    StrLen $5 "$INSTDIR"
    up:
      ${GetParent} "$3" $3
      StrLen $4 "$3"
      IntCmp $4 $5 done done
      RMDir "$3"
      Goto up
    done:
    Pop $5
    Pop $4
    Pop $3
    Pop $2
  FunctionEnd

  ; From the list; without one, the files of a version that kept none (all
  ; of them this one's names), when `known` is 1.
  Function ${un}RemoveInstalled
    Exch $0
    Push $1
    Push $8
    ${If} ${FileExists} "$INSTDIR\${RECORD_FILE}"
      FileOpen $8 "$INSTDIR\${RECORD_FILE}" r
      next:
        ClearErrors
        FileRead $8 $1
        IfErrors listed
        ${TrimNewLines} "$1" $1
        Push $1
        Call ${un}RemoveListed
        Goto next
      listed:
      FileClose $8
      Delete "$INSTDIR\${RECORD_FILE}"
    ${ElseIf} $0 = 1
      !insertmacro REMOVE_UNLISTED "${un}"
    ${EndIf}
    Pop $8
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!macro REMOVE_UNLISTED un
  Push "${PROGRAM_FILE}"
  Call ${un}RemoveListed
  Push "WebView2Loader.dll"
  Call ${un}RemoveListed
  Push "dorv-app\src\backend\server.mjs"
  Call ${un}RemoveListed
  Push "dorv-app\src\backend\migrar.mjs"
  Call ${un}RemoveListed
  Push "node\node.exe"
  Call ${un}RemoveListed
  Push "node\LICENSE.txt"
  Call ${un}RemoveListed
  Push "${UNINSTALLER_FILE}"
  Call ${un}RemoveListed
!macroend
!insertmacro REMOVE_LISTED ""
!insertmacro REMOVE_LISTED "un."

Section
  ; Over an older version, nothing of it stays behind to be mixed with this
  ; one's files. A folder without a list is taken for a version that kept
  ; none only where the list of installed programs says it is installed.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Push 1
  ${Else}
    Push 0
  ${EndIf}
  Call RemoveInstalled

  CreateDirectory "$INSTDIR"
  FileOpen $9 "$INSTDIR\${RECORD_FILE}" w
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  !insertmacro LIST "${PROGRAM_FILE}"
  !insertmacro PLACE "" "${LOADER}"
  !insertmacro LIST "WebView2Loader.dll"
  ; The program finds the server in dorv-app and Node.js in node, beside
  ; itself (config/app_paths.cpp, startup/startup.cpp).
  !insertmacro PLACE "\dorv-app\src\backend" "${BACKEND}/server.mjs"
  !insertmacro LIST "dorv-app\src\backend\server.mjs"
  !insertmacro PLACE "\dorv-app\src\backend" "${BACKEND}/migrar.mjs"
  !insertmacro LIST "dorv-app\src\backend\migrar.mjs"
  !insertmacro PLACE "\node" "${NODE}"
  !insertmacro LIST "node\node.exe"
  SetOutPath "$INSTDIR\node"
  File "/oname=LICENSE.txt" "${NODE_LICENCE}"
  !insertmacro LIST "node\LICENSE.txt"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  !insertmacro LIST "${UNINSTALLER_FILE}"
  FileClose $9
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
  ; This version always keeps a list; should it be gone, its own files are
  ; known by name.
  Push 1
  Call un.RemoveInstalled
  ; Only when nothing else is left in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
