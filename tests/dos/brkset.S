// BRKSET 0|1: sets DOS's extended break checking off or on, as the BREAK
// command of a DOS shell does.
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
        call    readHex
        mov     %bl, %dl
        mov     $0x3301, %ax
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

#include "tail.inc"
