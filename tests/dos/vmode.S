// VMODE mode [font]: sets the video mode through the BIOS (hexadecimal:
// 1 is 40 x 25 colour text, 3 is 80 x 25), then, with a font given, loads
// that ROM font (12h, the 8 x 8 one: 50 rows on a VGA, 43 on an EGA).
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
        call    readHex
        mov     %bl, %al
        mov     $0x00, %ah
        int     $0x10
        call    readHex
        jc      1f
        mov     %bl, %al
        mov     $0x11, %ah
        xor     %bl, %bl
        int     $0x10
1:      mov     $0x4C00, %ax
        int     $0x21

#include "tail.inc"
