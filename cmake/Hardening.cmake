# The program built hardened, as Debian builds its packages, on systems
# with an ELF linker: read-only relocations bound at start (relro, now)
# and, in an optimized build, the fortified forms of the C library's calls.
# Left out of the sanitizer and fuzzing builds, whose runtimes check the
# same calls their own way.
if(WIN32 OR APPLE OR MSVC OR NG2ORV_SANITIZE OR NG2ORV_FUZZ)
  return()
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  # Undefined first: a compiler that defines it already would warn of a
  # second definition.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
