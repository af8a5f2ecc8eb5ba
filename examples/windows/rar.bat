@echo off
rem Unpacking step run by the tool's generated shell.bat inside C:\ZTEMP, which then holds the plain
rem archive "<name>.zip" and a copy of the 7z folder. Every archive is extracted into a folder named
rem after it without its final ".zip" ("P.zip.zip" -> "P.zip\"), overwriting what is there. Exits
rem non-zero when any extraction fails. Any name Windows allows works: -spd keeps 7-Zip from reading
rem names as wildcards, and -- from taking a name that starts with "-" or "@" for a switch or a
rem list file.
setlocal
set status=0
for %%a in (*.zip) do (
  .\7z\7z.exe x -y -aoa -spd "-o%%~na" -- "%%a" >nul
  if errorlevel 1 (
    echo rar.bat: cannot extract %%a 1>&2
    set status=1
  )
)
exit /b %status%
