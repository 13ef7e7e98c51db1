# Compiles through ccache when it is installed (scripts/install-deps installs it), for this
# build and the fuzz sub-build. -DPALLWYN_CCACHE=OFF, or a launcher of one's own, turns it off.
option(PALLWYN_CCACHE "Compile through ccache when it is installed" ON)
find_program(PALLWYN_CCACHE_PROGRAM ccache)
if(PALLWYN_CCACHE AND PALLWYN_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${CMAKE_BINARY_DIR}/compile-launcher)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/compile-launcher.in ${launcher} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_ASM_COMPILER_LAUNCHER ${launcher})
  message(STATUS "Compiling through ccache (${PALLWYN_CCACHE_PROGRAM})")
endif()
