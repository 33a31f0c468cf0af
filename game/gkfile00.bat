@echo off
rem The loop script: after the game or the ordering program, back to the
rem title screen and menu, with the same three parameters.
echo gkfile00 %1 %2 %3>>CHAIN.LOG
GKMENU zarn
if errorlevel 1 goto end
gkfile02 %1 %2 %3
:end
