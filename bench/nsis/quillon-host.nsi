; The NSIS peer of the setup program: the same five files, unpacked silently into the same
; folder, and nothing else (no registrations, no shortcut, no uninstaller).
;   makensis -DCOMPRESSOR=zlib|lzma -DPAYLOAD=/abs/folder -DOUTFILE=/abs/file.exe quillon-host.nsi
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

Section "Quillon Host"
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}/Quillon Host.exe"
  File "${PAYLOAD}/WebView2Loader.dll"
  File "${PAYLOAD}/libgcc_s_seh-1.dll"
  File "${PAYLOAD}/libstdc++-6.dll"
  File "${PAYLOAD}/libwinpthread-1.dll"
SectionEnd
