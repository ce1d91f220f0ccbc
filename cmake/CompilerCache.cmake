# Compiles through ccache when it is installed. The JUCE modules dominate build time and rarely
# change, so a second build tree (the sanitizer build, another checkout) reuses their objects.
# Paths below the source folder are hashed relative to it, so two checkouts share the cache.
option(VELT_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELT_CCACHE_PROGRAM ccache)
if(VELT_CCACHE AND VELT_CCACHE_PROGRAM)
  set(velt_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
                    CCACHE_NOHASHDIR=1 "${VELT_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${velt_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${velt_launcher})
endif()
