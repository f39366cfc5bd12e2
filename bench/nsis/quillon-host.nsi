; The NSIS peers of the setup program, for the benchmark command.
;   makensis -DCOMPRESSOR=zlib|lzma -DPAYLOAD=/abs/folder -DOUTFILE=/abs/file.exe
;            [-DJOB=nsexec|execwait -DESTIMATED_KIB=N] quillon-host.nsi
; Without JOB: the same five files unpacked silently into the same folder, and nothing else.
; With JOB: our whole install done by NSIS: the five files, a copy of itself, the state folder,
; netsh twice, the Start-menu shortcut, the twelve uninstall values, the task definition in
; UTF-16 and schtasks, the WebView2 check and the start of the host through explorer, with the
; same arguments and texts as ours (the benchmark compares what the fake tools recorded).
; JOB names how the tools run: nsExec::Exec (hidden console, the usual choice for silent
; installers) or ExecWait.
!ifndef COMPRESSOR | PAYLOAD | OUTFILE
  !error "define COMPRESSOR, PAYLOAD and OUTFILE"
!endif

; wine64 runs only 64-bit programs, and NSIS makes 32-bit ones unless told otherwise.
Target amd64-unicode
SetCompressor /SOLID ${COMPRESSOR}
Name "Quillon Host"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillon Host"
RequestExecutionLevel admin
SilentInstall silent

!ifdef JOB
  !ifndef ESTIMATED_KIB
    !error "define ESTIMATED_KIB (the five files' size in KiB) with JOB"
  !endif
  !define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Host"
  !define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !define TASK_NAME "Quillon Host Updates"
  !if "${JOB}" == "nsexec"
    !macro RUN_TOOL COMMAND
      nsExec::Exec '${COMMAND}'
      Pop $0
    !macroend
  !else if "${JOB}" == "execwait"
    !macro RUN_TOOL COMMAND
      ExecWait '${COMMAND}'
    !macroend
  !else
    !error "JOB must be nsexec or execwait"
  !endif
!endif

Section "Quillon Host"
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}/Quillon Host.exe"
  File "${PAYLOAD}/WebView2Loader.dll"
  File "${PAYLOAD}/libgcc_s_seh-1.dll"
  File "${PAYLOAD}/libstdc++-6.dll"
  File "${PAYLOAD}/libwinpthread-1.dll"

!ifdef JOB
  SetShellVarContext all
  CopyFiles /SILENT "$EXEPATH" "$INSTDIR\Quillon Host Setup.exe"
  CreateDirectory "$APPDATA\Quillon Host"

  !insertmacro RUN_TOOL '"$SYSDIR\netsh.exe" advfirewall firewall delete rule "name=Quillon Host"'
  !insertmacro RUN_TOOL '"$SYSDIR\netsh.exe" advfirewall firewall add rule "name=Quillon Host" dir=in action=allow "program=$INSTDIR\Quillon Host.exe" enable=yes profile=private,domain "description=Lets your paired phones and tablets connect to Quillon Host."'

  CreateShortCut "$SMPROGRAMS\Quillon Host.lnk" "$INSTDIR\Quillon Host.exe" "" "" "" SW_SHOWNORMAL "" \
    "Use this PC from your iPhone, iPad or Android device"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillon Host"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "1.5.0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Marrowby LLC"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://download.marrowby.com/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillon Host.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Quillon Host Setup.exe" --uninstall'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Quillon Host Setup.exe" --uninstall --quiet'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_KIB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Build" 4

  ; The definition runs as LocalSystem: written where only administrators can write, then removed.
  CreateDirectory "$INSTDIR\Update"
  FileOpen $1 "$INSTDIR\Update\${TASK_NAME}.xml" w
  FileWriteUTF16LE /BOM $1 '<?xml version="1.0" encoding="UTF-16"?>$\n'
  FileWriteUTF16LE $1 '<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\n'
  FileWriteUTF16LE $1 '  <RegistrationInfo>$\n'
  FileWriteUTF16LE $1 '    <Author>Marrowby LLC</Author>$\n'
  FileWriteUTF16LE $1 '    <Description>Keeps Quillon Host up to date. A new version installs only while no device is connected.</Description>$\n'
  FileWriteUTF16LE $1 '    <URI>\${TASK_NAME}</URI>$\n'
  FileWriteUTF16LE $1 '    <SecurityDescriptor>D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGX;;;AU)</SecurityDescriptor>$\n'
  FileWriteUTF16LE $1 '  </RegistrationInfo>$\n'
  FileWriteUTF16LE $1 '  <Triggers>$\n'
  FileWriteUTF16LE $1 '    <BootTrigger><Enabled>true</Enabled><Delay>PT10M</Delay></BootTrigger>$\n'
  FileWriteUTF16LE $1 '    <CalendarTrigger>$\n'
  FileWriteUTF16LE $1 '      <Repetition><Interval>PT6H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>$\n'
  FileWriteUTF16LE $1 '      <StartBoundary>2026-01-01T03:17:00</StartBoundary>$\n'
  FileWriteUTF16LE $1 '      <Enabled>true</Enabled>$\n'
  FileWriteUTF16LE $1 '      <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>$\n'
  FileWriteUTF16LE $1 '    </CalendarTrigger>$\n'
  FileWriteUTF16LE $1 '  </Triggers>$\n'
  FileWriteUTF16LE $1 '  <Principals><Principal id="System"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel></Principal></Principals>$\n'
  FileWriteUTF16LE $1 '  <Settings>$\n'
  FileWriteUTF16LE $1 '    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\n'
  FileWriteUTF16LE $1 '    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\n'
  FileWriteUTF16LE $1 '    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\n'
  FileWriteUTF16LE $1 '    <StartWhenAvailable>true</StartWhenAvailable>$\n'
  FileWriteUTF16LE $1 '    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>$\n'
  FileWriteUTF16LE $1 '    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>$\n'
  FileWriteUTF16LE $1 '    <Priority>7</Priority>$\n'
  FileWriteUTF16LE $1 '  </Settings>$\n'
  FileWriteUTF16LE $1 '  <Actions Context="System"><Exec><Command>"$INSTDIR\Quillon Host Setup.exe"</Command><Arguments>--update</Arguments></Exec></Actions>$\n'
  FileWriteUTF16LE $1 '</Task>$\n'
  FileClose $1
  !insertmacro RUN_TOOL '"$SYSDIR\schtasks.exe" /Create /TN "${TASK_NAME}" /XML "$INSTDIR\Update\${TASK_NAME}.xml" /F'
  Delete "$INSTDIR\Update\${TASK_NAME}.xml"

  ; The runtime counts as present when any of the three places the runtime's updater uses holds
  ; a version; then the host starts, without waiting for it.
  ReadRegStr $2 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $2 "" 0 +2
  ReadRegStr $2 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $2 "" 0 +2
  ReadRegStr $2 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $2 "" +2 0
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\Quillon Host.exe"'
!endif
SectionEnd
