// GKMENU.COM's first instructions and its interrupt handlers.
//
// DOS loads a .COM at offset 100h of a segment that it sets in CS, DS, ES
// and SS, with the program's PSP in the 256 bytes below, SP at the top of
// the segment (or of the memory DOS has, when that is less) and the whole
// largest free block of memory given to the program. It clears nothing: the
// .bss holds whatever the last program left there.
//
// The start-up makes the block exactly as big as the image (code, data,
// .bss, heap and stack, all below 64 KB), clears the .bss, moves the stack
// to its own 4096 bytes and paints them, so that the deepest use can be
// measured afterwards, and calls DosMain. The compiled code is 16-bit i386
// code that keeps 32-bit registers, so the upper halves of ESP and of the
// other registers are cleared first, and calls are 32-bit (calll).

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    // The compiled code needs a 386: 32-bit registers, FS. An 8086 keeps
    // FLAGS bits 12-15 set, a 286 in real mode keeps them clear; only a
    // 386 or later lets a program set and clear them.
    pushfw
    popw    %ax
    movw    %ax, %cx
    orw     $0xF000, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    testw   $0xF000, %ax
    jz      .Lno386                 // a 286
    andw    $0x0FFF, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    andw    $0xF000, %ax
    cmpw    $0xF000, %ax
    je      .Lno386                 // an 8086
    pushw   %cx
    popfw
    // Shrink (or, when DOS gave less, grow) our block to the image: int 21h
    // AH=4Ah, ES = the PSP's segment, BX = paragraphs.
    movw    $ImageParagraphs, %bx
    movb    $0x4A, %ah
    int     $0x21
    jnc     1f
    movw    $NoMemoryMessage, %si
    call    WriteBiosText
    movw    $0x4C08, %ax            // status 8: DOS's "insufficient memory"
    int     $0x21
1:
    // The .bss and the stack: zeros and paint.
    xorl    %eax, %eax
    movl    %eax, %ecx
    movl    %eax, %edi
    movw    $BssStart, %di
    movw    $BssBytes, %cx
    rep stosb
    movb    $0xA5, %al              // kStackPaint in dos.h
    movw    $StackBottom, %di
    movw    $StackBytes, %cx
    rep stosb

    cli
    movl    $StackTop, %esp
    sti
    xorl    %eax, %eax
    movl    %eax, %ebx
    movl    %eax, %ecx
    movl    %eax, %edx
    movl    %eax, %esi
    movl    %eax, %edi
    movl    %eax, %ebp
    calll   DosMain
    // DosMain ends the program; should it ever return, end it here.
    movw    $0x4C00, %ax
    int     $0x21

.Lno386:
    movw    $No386Message, %si
    call    WriteBiosText
    movw    $0x4C01, %ax            // status 1: GRAVLOK.BAT then runs nothing
    int     $0x21

// Writes the text at DS:SI, ended by a zero byte, through the BIOS
// teletype (int 10h AH=0Eh) on the active page, as the program writes all
// its messages: straight to the screen, so that redirecting standard
// output does not swallow it. 8086 code: it also tells an 8086 why not.
WriteBiosText:
    movb    $0x0F, %ah              // BH = the active page
    int     $0x10
1:  lodsb
    testb   %al, %al
    jz      2f
    movb    $0x0E, %ah
    movb    $0x07, %bl              // kTextAttribute in video.cpp
    pushw   %si
    pushw   %bp                     // some BIOSes lose BP in int 10h
    int     $0x10
    popw    %bp
    popw    %si
    jmp     1b
2:  ret

// Ctrl-Break (int 1Bh, called by the BIOS keyboard interrupt after it has
// emptied the keyboard queue and put a key 0 into it) and DOS's own break
// (int 23h, called when DOS sees ^C during a DOS call). Either way the
// break is only noted; returning with IRET lets DOS go on with the call.
// DS may be anything here, so the flag is reached through CS.
    .globl BreakHandler
BreakHandler:
    movb    $1, %cs:BreakNoted
    iret

// DOS critical errors (int 24h: drive not ready, write-protected disk):
// AnswerCriticalError (critical.cpp) chooses "fail" where DOS allows it
// (bit 3 of AH) and otherwise readies the program for "abort". DOS calls
// int 24h on the caller's stack, our own, so only DS and ES are made ours
// for the compiled code; the answer travels past POPAL in CriticalAnswer.
    .globl CriticalErrorHandler
CriticalErrorHandler:
    pushal
    pushw   %ds
    pushw   %es
    pushw   %cs
    popw    %ds
    pushw   %cs
    popw    %es
    cld
    movzbl  %ah, %eax
    pushl   %eax
    calll   AnswerCriticalError
    addl    $4, %esp
    movb    %al, %cs:CriticalAnswer
    popw    %es
    popw    %ds
    popal
    movb    %cs:CriticalAnswer, %al
    iret

    .section .bss.start, "aw", @nobits
CriticalAnswer:
    .skip   1

    .section .rodata.start, "a"
NoMemoryMessage:
    .asciz  "Not enough memory.\r\n"
No386Message:
    .asciz  "GKMENU needs a 386 or later.\r\n"

    .section .note.GNU-stack, "", @progbits
