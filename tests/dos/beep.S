// BEEP.COM, for the tests: 1000 Hz on the PC speaker for two BIOS clock
// ticks (about 110 ms). DOSBox loses the start of the first tone it plays
// in a session; a test that records the speaker runs this first.

    .code16
    .text

Start:
    movb    $0xB6, %al              // PIT channel 2, square wave
    outb    %al, $0x43
    movw    $1193, %ax              // 1193182 / 1000
    outb    %al, $0x42
    movb    %ah, %al
    outb    %al, $0x42
    inb     $0x61, %al
    orb     $3, %al
    outb    %al, $0x61

    movw    $0x40, %ax
    movw    %ax, %es
    movw    $3, %cx                 // the first change ends a partial tick
1:  movw    %es:0x6C, %ax
2:  cmpw    %es:0x6C, %ax
    je      2b
    loop    1b

    inb     $0x61, %al
    andb    $0xFC, %al
    outb    %al, $0x61
    movw    $0x4C00, %ax
    int     $0x21
