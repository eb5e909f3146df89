// LATEKEY word: stays resident and types the key (hexadecimal: scan code,
// character) into the BIOS keyboard buffer three timer ticks after the
// next program has called INT 21h function 0Ch, the flush before a key is
// read: so the key comes while that program waits, whatever the speed.
        .code16
        .text
        .globl  start
start:
        jmp     install

old21:  .word 0, 0
old1C:  .word 0, 0
key:    .word 0
armed:  .byte 0     // 0 waiting for the flush, 1 counting, 2 done
ticks:  .byte 0

dosEntry:
        cmpb    $0, %cs:armed
        jne     1f
        cmp     $0x0C, %ah
        jne     1f
        movb    $1, %cs:armed
        movb    $3, %cs:ticks
1:      ljmp    *%cs:old21

timerEntry:
        cmpb    $1, %cs:armed
        jne     1f
        decb    %cs:ticks
        jnz     1f
        movb    $2, %cs:armed
        push    %ax
        push    %cx
        mov     %cs:key, %cx
        mov     $0x05, %ah
        int     $0x16
        pop     %cx
        pop     %ax
1:      ljmp    *%cs:old1C
residentEnd:

install:
        mov     $0x81, %si
        call    readHex
        mov     %bx, key
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old21
        mov     %es, old21 + 2
        mov     $0x351C, %ax
        int     $0x21
        mov     %bx, old1C
        mov     %es, old1C + 2
        mov     $0x2521, %ax
        mov     $dosEntry, %dx
        int     $0x21
        mov     $0x251C, %ax
        mov     $timerEntry, %dx
        int     $0x21
        mov     $residentEnd + 15, %dx
        shr     $4, %dx
        mov     $0x3100, %ax
        int     $0x21

#include "tail.inc"
