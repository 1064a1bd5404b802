# Checks the #include lines of one library's files against the rooms it links:
# a quoted "room/..." header must belong to the library itself or to a library
# it links directly, a "…/detail/…" header to the platform's own code, a test
# seam to no library at all, the system headers of xcb, libcurl, libcups and
# TurboJPEG to the one room that wraps each, and Qt's Gui, Widgets and platform
# headers by module path to the platform. (Program libraries get only Qt Core's
# include folders, so <QWidget> does not resolve there in the first place.)
#
# -D ARGUMENTS=<file> sets FILES, ROOM (the library's include prefix), ALLOWED
# (the prefixes of the libraries it links), PLATFORM, SYSTEM (the guarded headers
# it may include), GUARDED (every guarded header prefix) and STAMP.
cmake_minimum_required(VERSION 3.25)
include(${ARGUMENTS})
set(problems "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
    set(header "${CMAKE_MATCH_1}")
    if(line MATCHES "\"")
      set(ok FALSE)
      foreach(prefix IN LISTS ROOM ALLOWED)
        string(FIND "${header}" "${prefix}/" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND problems "\n  ${file}: \"${header}\" belongs to a library it does not link")
      elseif(header MATCHES "/detail/" AND NOT PLATFORM)
        string(APPEND problems "\n  ${file}: \"${header}\" is internal to the platform")
      elseif(header MATCHES "_test_seam\\.h$" AND NOT header MATCHES "^${ROOM}/")
        string(APPEND problems "\n  ${file}: \"${header}\" is for tests only")
      endif()
    else()
      if(NOT PLATFORM AND header MATCHES "^(QtGui|QtWidgets|QtPrintSupport|qpa)/")
        string(APPEND problems "\n  ${file}: <${header}> is reached only through the platform")
      endif()
      foreach(prefix IN LISTS GUARDED)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0 AND NOT prefix IN_LIST SYSTEM)
          string(APPEND problems "\n  ${file}: <${header}> is reached only through its platform room")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Includes outside the link graph:${problems}")
endif()
file(TOUCH "${STAMP}")
