// TICKWAIT n: waits n (hexadecimal) ticks of the BIOS clock, so that a key
// that LATEKEY was about to type has come before the next step looks.
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
        call    readHex
        mov     $0x40, %ax
        mov     %ax, %es
1:      test    %bx, %bx
        jz      3f
        mov     %es:0x6C, %ax
2:      sti
        hlt
        cmp     %es:0x6C, %ax
        je      2b
        dec     %bx
        jmp     1b
3:      mov     $0x4C00, %ax
        int     $0x21

#include "tail.inc"
