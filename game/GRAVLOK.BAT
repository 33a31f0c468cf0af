@echo off
rem GRAVLOK: the title screen and menu, then what the player chose there.
rem GKMENU writes gkfile02.bat; it ends with a status above 0 only when
rem it was broken off or could not write it, and then nothing runs.
GKMENU zarn
if errorlevel 1 goto end
gkfile02 %1 %2 %3
:end
