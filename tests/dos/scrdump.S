// SCRDUMP name: writes the text screen to the file: a byte of columns, a
// byte of rows, then every cell (character, attribute) of the active page,
// row by row, from the mode's video memory.
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
        call    skipBlanks
        mov     %si, %dx
        call    cutWord
        mov     $0x3C, %ah
        xor     %cx, %cx
        int     $0x21
        jc      fail
        mov     %ax, %bx

        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x4A, %ax
        mov     %al, size
        mov     %es:0x84, %cl
        inc     %cl
        cmp     $1, %cl
        jne     1f
        mov     $25, %cl
1:      mov     %cl, size + 1
        mul     %cl
        shl     $1, %ax
        mov     %ax, cellBytes
        mov     $0xB800, %ax
        cmpb    $7, %es:0x49
        jne     2f
        mov     $0xB000, %ax
2:      mov     %ax, videoSegment
        mov     %es:0x4E, %ax
        mov     %ax, pageStart

        mov     $0x40, %ah
        mov     $2, %cx
        mov     $size, %dx
        int     $0x21
        jc      fail

        mov     cellBytes, %cx
        mov     pageStart, %dx
        push    %ds
        mov     videoSegment, %ds
        mov     $0x40, %ah
        int     $0x21
        pop     %ds
        jc      fail
        mov     $0x3E, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
fail:
        mov     $0x4C01, %ax
        int     $0x21

#include "tail.inc"

size:           .byte 0, 0
cellBytes:      .word 0
videoSegment:   .word 0
pageStart:      .word 0
