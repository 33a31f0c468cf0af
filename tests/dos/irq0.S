// IRQ0.COM, for the tests: "IRQ0 OFF" masks the timer interrupt at the
// interrupt controller (bit 0 of port 21h), as a parent program may leave
// it, so that the BIOS clock tick stops; "IRQ0 ON" lets it through again.

    .code16
    .text

Start:
    inb     $0x21, %al
    cmpb    $'N', 0x83              // the command tail: " ON" or " OFF"
    je      1f
    orb     $0x01, %al
    jmp     2f
1:  andb    $0xFE, %al
2:  outb    %al, $0x21
    movw    $0x4C00, %ax
    int     $0x21
