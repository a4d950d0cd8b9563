# Files built into the program as byte arrays (fonts, the window icon).
#
# quorvil_embed(<target> <symbol> <file>) adds a generated source to <target>
# that defines, in namespace quorvil::embedded,
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>_size;
# The source is made again whenever the file changes.
set(QUORVIL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(quorvil_embed target symbol file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Missing ${file}: run scripts/setup (it installs the fonts the program embeds)")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${QUORVIL_EMBED_SCRIPT}
    DEPENDS ${file} ${QUORVIL_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
