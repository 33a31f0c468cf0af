// The game stub: what the sample game folder keeps as gk.dat and the step
// script runs as gk.exe. A real DOS .EXE (MZ header, one segment), so that
// it starts under that name as the game would; it logs its run in
// CHAIN.LOG and ends with status 0.
//
// The header's sizes come from the labels: the file is the 32-byte header
// and the code; DOS gives the program the code's paragraphs plus
// MINALLOC more, and the stack lies in those.

    .code16
    .text
    .set    ORIGIN, Code
    .set    FileBytes, End - Header
    .set    StackTopOffset, End - Code + 256

Header:
    .ascii  "MZ"
    .word   FileBytes % 512         // bytes in the last 512-byte page
    .word   (FileBytes + 511) / 512 // pages
    .word   0                       // relocations
    .word   2                       // header paragraphs
    .word   0x11                    // minimum extra paragraphs: the stack
    .word   0x11                    // maximum extra paragraphs
    .word   0                       // SS, relative to the code
    .word   StackTopOffset          // SP
    .word   0                       // checksum
    .word   0                       // IP
    .word   0                       // CS, relative to the code
    .word   0x1C                    // relocation table (empty)
    .word   0                       // overlay
    .word   0, 0
Code:
    // DOS starts an .EXE with DS = ES = the PSP.
    pushw   %cs
    popw    %ds
    call    LogRun
    movw    $0x4C00, %ax
    int     $0x21

#include "chainlog.inc"
End:
