# The engine's bitmaps are drawn at build time by the resource generator (tools/zivrares) and linked
# into the analyser library as they are, Windows BMP images found by resource id.
set(ZIVRA_RESOURCE_IDS 105 108 109 110 111 112 113)
set(ZIVRA_RESOURCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(ZIVRA_RESOURCE_FILES)
foreach(id IN LISTS ZIVRA_RESOURCE_IDS)
  list(APPEND ZIVRA_RESOURCE_FILES ${ZIVRA_RESOURCE_DIR}/${id}.bmp)
endforeach()
add_custom_command(
  OUTPUT ${ZIVRA_RESOURCE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZIVRA_RESOURCE_DIR}
  COMMAND zivrares ${ZIVRA_RESOURCE_DIR}
  DEPENDS zivrares
  COMMENT "Drawing the engine's bitmaps")
set(ZIVRA_RESOURCE_ASM "")
foreach(id IN LISTS ZIVRA_RESOURCE_IDS)
  string(APPEND ZIVRA_RESOURCE_ASM
    "    \".balign 16\\n.global zivra_res_${id}\\nzivra_res_${id}:\\n.incbin \\\"${ZIVRA_RESOURCE_DIR}/${id}.bmp\\\"\\n.global zivra_res_${id}_end\\nzivra_res_${id}_end:\\n\"\n")
endforeach()
set(ZIVRA_RESOURCE_SRC ${ZIVRA_RESOURCE_DIR}/ResourceImages.cpp)
file(WRITE ${ZIVRA_RESOURCE_SRC}.in
  "// Generated: the engine's bitmaps, linked in whole.\n__asm__(\".section .rodata\\n\"\n${ZIVRA_RESOURCE_ASM}    \".previous\\n\");\n")
configure_file(${ZIVRA_RESOURCE_SRC}.in ${ZIVRA_RESOURCE_SRC} COPYONLY)
set_source_files_properties(${ZIVRA_RESOURCE_SRC} PROPERTIES OBJECT_DEPENDS "${ZIVRA_RESOURCE_FILES}")
