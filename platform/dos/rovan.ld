/* The MZ program: a 32-byte header that needs no relocation, the code
   segment, and the data segment (constants, variables, heap and stack in
   one 64 KB segment, of which the image holds the initialised part). Code
   and data each start at offset 0 of their own segment. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

SECTIONS
{
    .mzheader 0 : AT(0)
    {
        SHORT(0x5A4D)
        SHORT(__file_size % 512)
        SHORT((__file_size + 511) / 512)
        SHORT(0)                    /* relocations */
        SHORT(2)                    /* header paragraphs */
        SHORT(__minimum_paragraphs)
        SHORT(0xFFFF)               /* what DOS may give; the start gives back the rest */
        SHORT(__data_paragraph)     /* SS */
        SHORT(__stack_top)          /* SP */
        SHORT(0)                    /* checksum */
        SHORT(_start)               /* IP */
        SHORT(0)                    /* CS */
        SHORT(0x1C)                 /* relocation table */
        SHORT(0)                    /* overlay */
        . = 32;
    }

    .text 0 : AT(32)
    {
        *(.text.start)
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_bytes = SIZEOF(.text);
    /* The code runs in one segment: an instruction past its 64 KB is never
       reached by IP, so a program that grew past it must not link. */
    ASSERT(__code_bytes <= 0x10000, "the code is larger than one 64 KB segment")
    __data_paragraph = __code_bytes / 16;

    .data 0 : AT(32 + __code_bytes)
    {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors .ctors.*))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_image_bytes = SIZEOF(.data);

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __heap_start = ALIGN(__bss_end, 16);
    __stack_top = 0xFFFC;
    __file_size = 32 + __code_bytes + __data_image_bytes;
    __minimum_paragraphs = 0x1000 - __data_image_bytes / 16;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}
