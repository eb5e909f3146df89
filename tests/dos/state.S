// STATE name: appends 32 bytes to the file, what a program run may have
// left changed: the break setting, the keys still in the keyboard buffer
// (their count and the first, all taken out), the cursor's position and
// shape, the vectors 00h, 04h, 23h and 24h, and the BIOS clock's ticks.
        .code16
        .text
        .globl  start
start:
        mov     $0x81, %si
        call    skipBlanks
        mov     %si, name
        call    cutWord

        mov     $0x3300, %ax
        int     $0x21
        mov     %dl, record

keys:   mov     $0x01, %ah
        int     $0x16
        jz      1f
        mov     $0x00, %ah
        int     $0x16
        cmpb    $0, record + 1
        jne     2f
        mov     %ax, record + 2
2:      incb    record + 1
        jmp     keys

1:      mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10
        mov     %dx, record + 4
        mov     %cx, record + 6

        mov     $record + 8, %di
        mov     $vectors, %si
3:      lodsb
        test    %al, %al
        js      4f
        mov     $0x35, %ah
        push    %es
        int     $0x21
        mov     %bx, (%di)
        mov     %es, 2(%di)
        pop     %es
        add     $4, %di
        jmp     3b

4:      push    %es
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x6C, %ax
        mov     %ax, record + 24
        mov     %es:0x6E, %ax
        mov     %ax, record + 26
        pop     %es
        mov     name, %dx
        mov     $0x3D01, %ax
        int     $0x21
        jnc     5f
        mov     $0x3C, %ah
        xor     %cx, %cx
        int     $0x21
        jc      fail
5:      mov     %ax, %bx
        mov     $0x4202, %ax
        xor     %cx, %cx
        xor     %dx, %dx
        int     $0x21
        mov     $0x40, %ah
        mov     $32, %cx
        mov     $record, %dx
        int     $0x21
        jc      fail
        mov     $0x3E, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
fail:
        mov     $0x4C01, %ax
        int     $0x21

#include "tail.inc"

vectors: .byte 0x00, 0x04, 0x23, 0x24, 0x80
name:    .word 0
record:  .fill 32, 1, 0
