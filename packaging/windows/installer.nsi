; The Windows installer of the USB JTAG/SPI Updater, made with NSIS:
;   makensis -DVERSION=1.4 -DFILES=<folder with the programs> -DOUTFILE=<setup.exe>
;            -DCOPYRIGHT="Copyright (c) ..." installer.nsi
; It installs the three programs, the README, the user guide and the licence
; under Program Files, puts
; the window in the Start menu with its icon, and registers an uninstaller
; that removes everything it installed. "/S" installs (and uninstalls)
; without asking; "/D=FOLDER", last on the command line, installs elsewhere.

; A 64-bit installer, as the programs are: it needs no 32-bit part of
; Windows (nor of wine, where it is tested).
Target amd64-unicode
!include "x64.nsh"

!ifndef VERSION | FILES | OUTFILE | COPYRIGHT
  !error "VERSION, FILES, OUTFILE and COPYRIGHT are needed (-DVERSION=... -DFILES=... -DOUTFILE=... -DCOPYRIGHT=...)"
!endif

!define PRODUCT "USB JTAG/SPI Updater"
; Windows allows no '/' in a folder's or a shortcut's name.
!define FOLDER "USB JTAG-SPI Updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\usb-jtag-spi-updater"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${FOLDER}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${FILES}/usb-updater-gui.exe"
  File "${FILES}/usb-updater.exe"
  File "${FILES}/mkdat.exe"
  File "${FILES}/README.txt"
  File "${FILES}/user-guide.md"
  File "${FILES}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${FOLDER}.lnk" "$INSTDIR\usb-updater-gui.exe" "" "$INSTDIR\usb-updater-gui.exe" 0

  ; Apps and Features
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\usb-updater-gui.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Removes what the installer put there, by name: a file the user added to
; the folder stays, and so does the folder then.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${FOLDER}.lnk"
  Delete "$INSTDIR\usb-updater-gui.exe"
  Delete "$INSTDIR\usb-updater.exe"
  Delete "$INSTDIR\mkdat.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\user-guide.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
