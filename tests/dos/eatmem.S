// EATMEM.COM, for the tests: stays resident with all but N KB of the
// memory DOS gave it (N, decimal, on its command line), so that the next
// program finds no more than that. DOS gives a .COM the largest free block;
// the word at PSP:02h is the segment just past it.

    .code16
    .text

Start:
    xorw    %ax, %ax                // N
    movw    $0x81, %si
    xorw    %cx, %cx
    movb    0x80, %cl
1:  jcxz    2f
    movb    (%si), %bl
    incw    %si
    decw    %cx
    subb    $'0', %bl
    cmpb    $9, %bl
    ja      1b                      // not a digit
    imulw   $10, %ax, %ax
    xorb    %bh, %bh
    addw    %bx, %ax
    jmp     1b
2:  movw    $6, %cx                 // KB to paragraphs
    shlw    %cl, %ax
    incw    %ax                     // the memory control block of what is left
    movw    0x02, %dx
    movw    %cs, %bx
    subw    %bx, %dx
    subw    %ax, %dx                // paragraphs kept
    movw    $0x3100, %ax            // stay resident, status 0
    int     $0x21
