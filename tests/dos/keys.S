// KEYS word...: puts each word (hexadecimal: scan code, character) into the
// BIOS keyboard buffer, as if typed now. 0000 is Ctrl-Break, which the BIOS
// also announces through INT 1Bh.
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
next:
        call    readHex
        jc      done
        mov     %bx, %cx
        mov     $0x05, %ah
        int     $0x16
        test    %cx, %cx
        jnz     next
        int     $0x1B
        jmp     next
done:
        mov     $0x4C00, %ax
        int     $0x21

#include "tail.inc"
