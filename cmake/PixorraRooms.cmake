# The program is built from one static library per folder ("room"). Each room
# names the prefix its headers are included by and the system headers it alone
# may include. pixorra_check_rooms() refuses rooms that link in a circle, and
# fails the build of a room whose files include a header of a room it does not
# link (see check_includes.cmake).

set(PIXORRA_GUARDED_HEADERS xcb/ curl/ cups/ turbojpeg.h png.h wayland-)

# pixorra_room(<target> <include prefix> [PLATFORM] [SYSTEM_HEADERS <header prefix>...])
function(pixorra_room target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PLATFORM" "" "SYSTEM_HEADERS")
  set_target_properties(${target} PROPERTIES
      PIXORRA_ROOM "${prefix}"
      PIXORRA_PLATFORM "${arg_PLATFORM}"
      PIXORRA_SYSTEM_HEADERS "${arg_SYSTEM_HEADERS}")
  set_property(GLOBAL APPEND PROPERTY PIXORRA_ROOMS ${target})
endfunction()

# The rooms `target` links directly.
function(pixorra_linked_rooms target out)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(linked "")
  foreach(link IN LISTS links)
    if(TARGET ${link})
      get_target_property(prefix ${link} PIXORRA_ROOM)
      if(prefix)
        list(APPEND linked ${link})
      endif()
    endif()
  endforeach()
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# Stops the configuration when a room reaches itself through the rooms it links.
function(pixorra_refuse_cycles target path)
  set(here ${path} ${target})
  pixorra_linked_rooms(${target} linked)
  foreach(next IN LISTS linked)
    if(next IN_LIST here)
      list(JOIN here " -> " chain)
      message(FATAL_ERROR "The rooms link in a circle: ${chain} -> ${next}")
    endif()
    pixorra_refuse_cycles(${next} "${here}")
  endforeach()
endfunction()

# After every room is declared and linked.
function(pixorra_check_rooms)
  get_property(rooms GLOBAL PROPERTY PIXORRA_ROOMS)
  foreach(target IN LISTS rooms)
    pixorra_refuse_cycles(${target} "")
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake)
  foreach(target IN LISTS rooms)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(files "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE file)
      list(APPEND files ${file})
    endforeach()
    pixorra_linked_rooms(${target} linked)
    set(allowed "")
    foreach(link IN LISTS linked)
      get_target_property(prefix ${link} PIXORRA_ROOM)
      list(APPEND allowed ${prefix})
    endforeach()
    get_target_property(room ${target} PIXORRA_ROOM)
    get_target_property(platform ${target} PIXORRA_PLATFORM)
    get_target_property(system ${target} PIXORRA_SYSTEM_HEADERS)
    set(arguments ${CMAKE_CURRENT_BINARY_DIR}/rooms/${target}.cmake)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/rooms/${target}.checked)
    file(GENERATE OUTPUT ${arguments} CONTENT
"set(FILES \"${files}\")
set(ROOM \"${room}\")
set(ALLOWED \"${allowed}\")
set(PLATFORM ${platform})
set(SYSTEM \"${system}\")
set(GUARDED \"${PIXORRA_GUARDED_HEADERS}\")
set(STAMP \"${stamp}\")
")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DARGUMENTS=${arguments} -P ${script}
        DEPENDS ${files} ${arguments} ${script}
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)
  endforeach()
endfunction()
