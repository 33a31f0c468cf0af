/* GKMENU.COM: a DOS .COM image, loaded at offset 100h of its segment.
 *
 *   0000h  PSP (DOS's: command line at 80h)
 *   0100h  code (start.S first), read-only data, data  -- the file
 *          .bss, cleared by the start-up
 *          heap, 16384 bytes (TakeMemory)
 *          stack, 4096 bytes, painted by the start-up
 *
 * Everything must lie below 64 KB, and the stack's top a little below,
 * because the compiled code addresses the stack through ESP whole: ESP may
 * not reach 10000h. The link fails when the image does not fit.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HeapBytes = 16384;
StackBytes = 4096;

ProgramSegmentPrefix = 0;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        /* Nothing runs static constructors: there must be none. */
        InitArrayStart = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        InitArrayEnd = .;
    }
    ImageFileEnd = .;

    .bss (NOLOAD) : ALIGN(4) {
        BssStart = .;
        *(.bss .bss.*)
        *(COMMON)
        BssEnd = .;
    }
    BssBytes = BssEnd - BssStart;

    .heap (NOLOAD) : ALIGN(16) {
        HeapStart = .;
        . += HeapBytes;
        HeapEnd = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        StackBottom = .;
        . += StackBytes;
        StackTop = .;
    }
    ImageParagraphs = (StackTop + 15) / 16;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(StackTop <= 0xFFF0, "GKMENU.COM: code, data, heap and stack do not fit in one 64 KB segment")
ASSERT(InitArrayEnd == InitArrayStart, "GKMENU.COM: static constructors would never run")
