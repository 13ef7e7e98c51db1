# The front end is built by Vite into ui/dist and compiled in as a compressed GResource.
set(PALLWYN_UI_C ${CMAKE_BINARY_DIR}/ui/ui_resources.c)
file(GLOB_RECURSE PALLWYN_UI_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*)
foreach(f ui/index.html ui/package.json ui/package-lock.json ui/vite.config.ts ui/tsconfig.json
        i18n/catalogue.json scripts/build-ui)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
    list(APPEND PALLWYN_UI_INPUTS ${CMAKE_SOURCE_DIR}/${f})
  endif()
endforeach()
if(PALLWYN_BUILD_UI)
  set(ui_mode build)
else()
  set(ui_mode placeholder)
endif()
add_custom_command(
  OUTPUT ${PALLWYN_UI_C}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-ui ${ui_mode} ${CMAKE_SOURCE_DIR}/ui ${CMAKE_BINARY_DIR}/ui
  DEPENDS ${PALLWYN_UI_INPUTS}
  COMMENT "Building the front end"
  VERBATIM)
add_custom_target(pallwyn_ui DEPENDS ${PALLWYN_UI_C})

function(pallwyn_add_ui_resources target)
  target_sources(${target} PRIVATE ${PALLWYN_UI_C})
  set_source_files_properties(${PALLWYN_UI_C} PROPERTIES COMPILE_OPTIONS "-w")
  add_dependencies(${target} pallwyn_ui)
endfunction()
