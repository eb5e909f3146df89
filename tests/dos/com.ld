/* A .COM helper of the DOS tests: one segment, loaded at offset 100h. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) }
    .bss (NOLOAD) : { *(.bss .bss.*) }
    /DISCARD/ : { *(.note*) *(.comment) }
}
