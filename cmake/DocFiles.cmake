# Writes the files that a Debian-style installation puts beside the program,
# run in the build (see Install.cmake):
#
#   cmake -DSOURCE_DIR=DIR -DOUT_DIR=DIR -DMAINTAINER="NAME <ADDRESS>" -P DocFiles.cmake
#
#   ng2orv.1.gz    the manual page, man/ng2orv.1, compressed;
#   changelog.gz   CHANGELOG.md in Debian's changelog format, compressed;
#   copyright      LICENSE in Debian's machine-readable copyright format.
#
# Compressed as gzip -9n does it, byte for byte: best compression, and
# neither a file name nor a time stamp in the header, so that the same
# sources always give the same bytes.
cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR OUT_DIR MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "DocFiles.cmake: ${var} is not set")
  endif()
endforeach()

function(fail message)
  message(FATAL_ERROR "DocFiles.cmake: ${message}")
endfunction()

# With SOURCE_DATE_EPOCH set, CMake leaves the time stamp out of a gzip header.
set(ENV{SOURCE_DATE_EPOCH} 0)
function(gzip_file in out)
  file(ARCHIVE_CREATE OUTPUT ${out} PATHS ${in} FORMAT raw COMPRESSION GZip
       COMPRESSION_LEVEL 9)
endfunction()

# Takes the first line off the text in the variable TEXT into LINE, without
# its line feed; the text is left as a string, never made a list, so that a
# semicolon in it stays what it is.
macro(take_line text line)
  string(FIND "${${text}}" "\n" nl)
  if(nl EQUAL -1)
    set(${line} "${${text}}")
    set(${text} "")
  else()
    string(SUBSTRING "${${text}}" 0 ${nl} ${line})
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${${text}}" ${nl} -1 ${text})
  endif()
endmacro()

# --- The manual page ----------------------------------------------------
gzip_file(${SOURCE_DIR}/man/ng2orv.1 ${OUT_DIR}/ng2orv.1.gz)

# --- The changelog ------------------------------------------------------
# "## VERSION - YYYY-MM-DD" starts an entry and "### Group" a group in it;
# "- " starts a list item, a line indented by two spaces goes on with it,
# any other line is a paragraph's. What comes before the first entry is
# about the file itself and is left out.

# The day of the week of a date, as Debian's changelog writes it.
function(weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR m "${month} - 1")
  list(GET offsets ${m} offset)
  math(EXPR w "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${w} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(trailer "")
set(out "")
set(blank OFF)   # a blank line is owed before the next line of text
file(READ ${SOURCE_DIR}/CHANGELOG.md rest)
while(NOT rest STREQUAL "")
  take_line(rest line)
  string(LENGTH "${line}" length)
  if(length GREATER 78)
    fail("CHANGELOG.md: a line longer than 78 characters: ${line}")
  endif()
  if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    math(EXPR month "${CMAKE_MATCH_3}")
    math(EXPR day "${CMAKE_MATCH_4}")
    weekday(${year} ${month} ${day} wday)
    math(EXPR m "${month} - 1")
    list(GET months ${m} mon)
    string(APPEND out "${trailer}ng2orv (${version}) unstable; urgency=medium\n")
    set(trailer "\n -- ${MAINTAINER}  ${wday}, ${CMAKE_MATCH_4} ${mon} ${year} 00:00:00 +0000\n\n")
    set(blank ON)
  elseif(line MATCHES "^##")
    if(NOT line MATCHES "^### ")
      fail("CHANGELOG.md: a heading that is neither a version nor a group: ${line}")
    endif()
    if(trailer STREQUAL "")
      fail("CHANGELOG.md: a group before the first version: ${line}")
    endif()
    string(SUBSTRING "${line}" 4 -1 group)
    string(APPEND out "\n  ${group}\n")
    set(blank OFF)
  elseif(trailer STREQUAL "")
    # before the first entry
  elseif(line STREQUAL "")
    set(blank ON)
  else()
    if(blank)
      string(APPEND out "\n")
      set(blank OFF)
    endif()
    if(line MATCHES "^- (.*)")
      string(APPEND out "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)")
      string(APPEND out "    ${CMAKE_MATCH_1}\n")
    else()
      string(APPEND out "  ${line}\n")
    endif()
  endif()
endwhile()
if(trailer STREQUAL "")
  fail("CHANGELOG.md: no entry of the form \"## VERSION - YYYY-MM-DD\"")
endif()
string(APPEND out "${trailer}")
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE ${OUT_DIR}/changelog "${out}")
gzip_file(${OUT_DIR}/changelog ${OUT_DIR}/changelog.gz)

# --- The copyright file -------------------------------------------------
# LICENSE: a title, the copyright line, then the licence's text.
file(READ ${SOURCE_DIR}/LICENSE rest)
set(holder "")
set(text "")
while(NOT rest STREQUAL "")
  take_line(rest line)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT text STREQUAL "")
      string(APPEND text " .\n")
    endif()
  else()
    string(APPEND text " ${line}\n")
  endif()
endwhile()
if(holder STREQUAL "" OR text STREQUAL "")
  fail("LICENSE: no line \"Copyright (c) ...\" followed by the licence's text")
endif()
# Debian's name for this licence is Expat.
file(WRITE ${OUT_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ng2orv
Upstream-Contact: ${MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${text}")
