/* The tables made when the program was built (tools/tables/make_tables.cpp,
   written to built_tables.bin in the build's folder), built into the
   program as read-only data. */
        .section .rodata
        .globl ksmend_built_tables
        .globl ksmend_built_tables_end
        .p2align 6
ksmend_built_tables:
        .incbin "built_tables.bin"
ksmend_built_tables_end:
        .section .note.GNU-stack,"",@progbits
