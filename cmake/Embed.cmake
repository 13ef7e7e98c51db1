# Embeds a file into the program as a symbol pair <name>_begin / <name>_end,
# through the assembler's .incbin, so no generated source has to hold the bytes.
function(pallwyn_embed out_var file name)
  set(asm ${CMAKE_BINARY_DIR}/embed/${name}.S)
  file(WRITE ${asm}.in
"    .section .rodata
    .global ${name}_begin
    .global ${name}_end
    .balign 16
${name}_begin:
    .incbin \"${file}\"
${name}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  set(${out_var} ${asm} PARENT_SCOPE)
endfunction()
