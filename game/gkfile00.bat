@echo off
rem The loop script: after the game or the ordering program, back to the
rem title screen and menu, with the same three parameters. As in GRAVLOK,
rem the last step script goes before GKMENU runs, so that a GKMENU that
rem cannot run ends the chain instead of repeating the last choice.
echo gkfile00 %1 %2 %3>>CHAIN.LOG
if exist gkfile02.bat del gkfile02.bat
GKMENU zarn
if errorlevel 1 goto end
if exist gkfile02.bat gkfile02 %1 %2 %3
:end
