# The project's warnings, set on each of its own targets (never on code it
# builds from elsewhere, such as GoogleTest in a cross build).
option(NG2ORV_WERROR "Treat the project's warnings as errors" ON)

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
