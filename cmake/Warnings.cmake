# The project's warnings, set on each of its own targets (never on code it
# builds from elsewhere, such as GoogleTest in a cross build).
#
# They are errors only on request, so that a newer compiler's new warning
# does not stop a user's build. CI asks for it through the environment:
# where NG2ORV_WERROR is set there (.ci/run exports NG2ORV_WERROR=ON), it
# decides at every configure, for every build directory its scripts make.
option(NG2ORV_WERROR "Treat the project's warnings as errors" OFF)
if(DEFINED ENV{NG2ORV_WERROR})
  set(NG2ORV_WERROR "$ENV{NG2ORV_WERROR}" CACHE BOOL "Treat the project's warnings as errors" FORCE)
endif()
if(NG2ORV_WERROR)
  message(STATUS "Warnings: errors (NG2ORV_WERROR=ON)")
endif()

function(ng2orv_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(NG2ORV_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
    return()
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  if(NG2ORV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports false overlaps in std::string concatenation (its bug
  # 105329); later releases do not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
