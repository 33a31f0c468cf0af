// SCRDUMP.COM, for the tests: writes the 80x25 text screen as it stands
// (B800:0000, 4000 bytes, a character and an attribute a cell) into
// SCREEN.BIN, and the cursor's row and column (int 10h AH=03h, page 0)
// after it as two more bytes.

    .code16
    .text
    .set    ORIGIN, Start - 0x100

Start:
    movb    $0x03, %ah
    xorb    %bh, %bh
    int     $0x10
    movb    %dh, Cursor - ORIGIN
    movb    %dl, Cursor + 1 - ORIGIN

    movw    $(DumpName - ORIGIN), %dx
    movb    $0x3C, %ah
    xorw    %cx, %cx
    int     $0x21
    jc      9f
    movw    %ax, %bx
    pushw   %ds
    movw    $0xB800, %ax
    movw    %ax, %ds
    xorw    %dx, %dx
    movw    $4000, %cx
    movb    $0x40, %ah
    int     $0x21
    popw    %ds
    movw    $(Cursor - ORIGIN), %dx
    movw    $2, %cx
    movb    $0x40, %ah
    int     $0x21
    movb    $0x3E, %ah
    int     $0x21
9:  movw    $0x4C00, %ax
    int     $0x21

DumpName:
    .asciz  "SCREEN.BIN"
Cursor:
    .byte   0, 0
