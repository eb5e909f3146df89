// The program's first instructions, the interrupt entries that DOS and the
// processor call, and the far-memory copies. The program is one MZ image:
// a code segment at the start of the image, and after it one data segment
// that holds the constants, the variables, the heap and the stack (64 KB).
// Every address that the compiled code uses is an offset in one of the two,
// so that the image needs no relocation: the data segment is found from the
// code segment by a distance that the linker knows.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        // Only 8086 instructions until the processor is known to be a 386.
        // On an 8086 or 80186 bits 12-15 of FLAGS always read as set, on an
        // 80286 in real mode they always read as clear.
        pushf
        pop     %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      notA386
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0x7000, %ax
        jz      notA386

        // ES holds the program segment prefix.
        mov     %es, %cs:programSegment
        mov     %cs, %ax
        add     $__data_paragraph, %ax
        mov     %ax, %cs:dataSegment
        // Give back what lies beyond the data segment.
        mov     %ax, %bx
        sub     %cs:programSegment, %bx
        add     $0x1000, %bx
        mov     $0x4A, %ah
        int     $0x21
        jc      noMemory

        mov     %cs:dataSegment, %ax
        cli
        mov     %ax, %ss
        movl    $__stack_top, %esp
        sti
        mov     %ax, %ds
        mov     %ax, %es
        xorl    %ebp, %ebp
        // The variables that start at zero.
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xor     %al, %al
        rep stosb
        mov     %cs:programSegment, %ax
        mov     %ax, startProgramSegment
        calll   dosStart
        // main(0, nullptr), its arguments in registers (-mregparm=3).
        xorl    %eax, %eax
        xorl    %edx, %edx
        calll   main
        // The program flow ends the process itself.
        movw    $0x4C00, %ax
        int     $0x21

notA386:
        push    %cs
        pop     %ds
        mov     $notA386Text, %dx
        mov     $0x09, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

noMemory:
        push    %cs
        pop     %ds
        mov     $noMemoryText, %dx
        mov     $0x09, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

notA386Text:
        .ascii  "ROVAN needs a 386 or later processor.\r\n$"
noMemoryText:
        .ascii  "\r\nOut of memory\r\n$"

        .balign 2
        .globl  programSegment, dataSegment
programSegment: .word 0
dataSegment:    .word 0

// The critical-error handler: DOS calls it from inside the system call
// that met a fault of a device or medium. It notes the fault (AH: bit 7
// set for a unit that is not a disk, or a disk whose FAT could not be
// read; DI: the fault's kind; BP:SI: the device's header) and answers
// "fail", so that the call returns with an error of its own.
        .globl  criticalErrorEntry
criticalErrorEntry:
        push    %ds
        push    %bx
        mov     %cs:dataSegment, %bx
        mov     %bx, %ds
        mov     %ah, criticalFaultArea
        mov     %di, criticalFaultKind
        mov     %bp, criticalDeviceSegment
        mov     %si, criticalDeviceOffset
        movb    $1, criticalFaultSeen
        pop     %bx
        pop     %ds
        mov     $3, %al
        iret

// The divide-error and overflow traps. They come only from the program's
// own code, on its own stack: the data segment is put back in DS and ES,
// and the handler raises the run-time error, never returning here.
        .globl  divideErrorEntry, overflowEntry
divideErrorEntry:
        mov     %cs:dataSegment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cld
        movl    $1, %eax
        calll   dosArithmeticTrap
overflowEntry:
        mov     %cs:dataSegment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cld
        xorl    %eax, %eax
        calll   dosArithmeticTrap

        .section .data
        .balign 2
        .globl  startProgramSegment
startProgramSegment: .word 0
