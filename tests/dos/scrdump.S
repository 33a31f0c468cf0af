// SCRDUMP.COM, for the tests: writes the 80x25 text screen as it stands
// (B800:0000, 4000 bytes, a character and an attribute a cell) into
// SCREEN.BIN, then the cursor's row and column (int 10h AH=03h, page 0),
// two bytes, then the interrupt vectors 1Bh, 23h and 24h as they stand
// (offset and segment each, 12 bytes from the vector table at 0000:0000).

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
    pushw   %ds
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    $(0x1B * 4), %dx
    movw    $4, %cx
    movb    $0x40, %ah
    int     $0x21
    movw    $(0x23 * 4), %dx
    movw    $8, %cx
    movb    $0x40, %ah
    int     $0x21
    popw    %ds
    movb    $0x3E, %ah
    int     $0x21
9:  movw    $0x4C00, %ax
    int     $0x21

DumpName:
    .asciz  "SCREEN.BIN"
Cursor:
    .byte   0, 0
