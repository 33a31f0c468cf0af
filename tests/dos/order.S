// The ordering program's stub: ORDER.COM of the test game folder. Logs its
// run in CHAIN.LOG and ends with status 0.

    .code16
    .text
    .set    ORIGIN, Start - 0x100

Start:
    // A .COM starts with CS = DS = ES = the PSP's segment, at offset 100h.
    call    LogRun
    movw    $0x4C00, %ax
    int     $0x21

#include "chainlog.inc"
