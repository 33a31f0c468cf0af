// BREAKKEY.COM, for the tests: stays resident and makes F10 act as
// Ctrl-Break, which DOSBox cannot be sent from X.
//
// It hooks the keyboard intercept (int 15h AH=4Fh, which the BIOS keyboard
// interrupt calls with each scan code in AL) and, for F10 pressed (scan
// code 44h), does what the BIOS does on Ctrl-Break: empties the keyboard
// queue (head = tail, at 0040:001Ah and 001Ch, within the buffer from
// 0040:0080h's start to 0082h's end), puts the key 0000h into it and
// calls int 1Bh; then it swallows the key (carry clear). Everything else
// goes on to the old handler.

    .code16
    .text
    .set    ORIGIN, Start - 0x100

Start:
    jmp     Install

OldInt15:
    .word   0, 0

Int15:
    cmpb    $0x4F, %ah
    jne     1f
    cmpb    $0x44, %al
    je      2f
1:  ljmp    *%cs:(OldInt15 - ORIGIN)
2:  pushw   %ds
    pushw   %bx
    pushw   %ax
    movw    $0x40, %ax
    movw    %ax, %ds
    cli
    movw    0x1C, %bx
    movw    %bx, 0x1A
    movw    $0, (%bx)
    addw    $2, %bx
    cmpw    0x82, %bx
    jb      3f
    movw    0x80, %bx
3:  movw    %bx, 0x1C
    sti
    int     $0x1B
    popw    %ax
    popw    %bx
    popw    %ds
    clc
    lret    $2                      // the caller's flags dropped: carry clear
ResidentEnd:

Install:
    movw    $0x3515, %ax
    int     $0x21
    movw    %bx, OldInt15 - ORIGIN
    movw    %es, OldInt15 + 2 - ORIGIN
    movw    $0x2515, %ax
    movw    $(Int15 - ORIGIN), %dx
    int     $0x21
    movw    $((ResidentEnd - ORIGIN + 15) / 16), %dx
    movw    $0x3100, %ax            // stay resident, status 0
    int     $0x21
