@echo off
rem GRAVLOK: the title screen and menu, then what the player chose there.
rem The last run's gkfile02.bat goes first. When GKMENU cannot run at all
rem (not there, or too little memory for DOS to load it), DOS leaves
rem ERRORLEVEL as the program before it set it, and the old script would
rem play the old choice again, and through gkfile00 again and again.
if exist gkfile02.bat del gkfile02.bat
GKMENU zarn
rem A status above 0: broken off, or no step script written.
if errorlevel 1 goto end
if exist gkfile02.bat gkfile02 %1 %2 %3
:end
