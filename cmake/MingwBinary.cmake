# Windows programs and DLLs cross-built with MinGW-w64 inside the native build: each source is
# compiled by the cross compiler of the given architecture (with its header dependencies tracked)
# and linked statically, libgcc and libstdc++ included, so the result needs nothing beside it but
# Windows itself. Without the cross compiler the binary is left out with a message.
#
#   tl310_mingw_binary(<output file name> ARCH i686|x86_64 [SHARED] SOURCES <file>...
#                      [INCLUDES <dir>...] [DEFINES <name[=value]>...] [DEF <module-definition file>]
#                      [LIBS <-lname>...] [DEPENDS <target-or-file>...])
#
# The output goes to ${CMAKE_BINARY_DIR}/lib; the target is named after the file (dots and other
# signs as underscores, e.g. Tessaline_sim_i686_dll), is part of ALL, and the variable
# TL310_MINGW_<ARCH>_FOUND tells the caller whether the compiler is there. Warnings are errors.
function(tl310_mingw_binary output)
  cmake_parse_arguments(W "SHARED" "ARCH;DEF" "SOURCES;INCLUDES;DEFINES;LIBS;DEPENDS" ${ARGN})
  if(NOT W_ARCH MATCHES "^(i686|x86_64)$")
    message(FATAL_ERROR "tl310_mingw_binary(${output}): ARCH must be i686 or x86_64")
  endif()
  find_program(TL310_MINGW_CXX_${W_ARCH} ${W_ARCH}-w64-mingw32-g++)
  string(TOUPPER ${W_ARCH} _ARCH)
  if(NOT TL310_MINGW_CXX_${W_ARCH})
    set(TL310_MINGW_${_ARCH}_FOUND OFF PARENT_SCOPE)
    message(STATUS "${output} is not built: no ${W_ARCH}-w64-mingw32-g++ (Debian package g++-mingw-w64-"
                   "${W_ARCH}, with x86-64 for x86_64)")
    return()
  endif()
  set(TL310_MINGW_${_ARCH}_FOUND ON PARENT_SCOPE)

  set(_cxx ${TL310_MINGW_CXX_${W_ARCH}})
  string(MAKE_C_IDENTIFIER ${output} _target)
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/${_target}.dir)
  set(_flags -std=c++17 -O2 -g0 -Wall -Wextra -Werror)
  foreach(_d ${W_INCLUDES})
    list(APPEND _flags -I${_d})
  endforeach()
  foreach(_d ${W_DEFINES})
    list(APPEND _flags -D${_d})
  endforeach()

  set(_objects)
  foreach(_src ${W_SOURCES})
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
    string(MAKE_C_IDENTIFIER ${_rel} _name)
    set(_obj ${_work}/${_name}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${_cxx} ${_flags} -MD -MF ${_obj}.d -MT ${_obj} -c ${_abs} -o ${_obj}
      DEPENDS ${_abs} ${W_DEPENDS}
      DEPFILE ${_obj}.d
      COMMENT "Compiling ${_rel} for Windows ${W_ARCH}"
      VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()

  set(_out ${CMAKE_BINARY_DIR}/lib/${output})
  set(_link -static -static-libgcc -static-libstdc++)
  if(W_SHARED)
    list(APPEND _link -shared)
  endif()
  set(_def)
  if(W_DEF)
    set(_def ${W_DEF})
  endif()
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${_cxx} ${_link} -o ${_out} ${_objects} ${_def} ${W_LIBS}
    DEPENDS ${_objects} ${_def}
    COMMENT "Linking ${output} for Windows ${W_ARCH}"
    VERBATIM)
  add_custom_target(${_target} ALL DEPENDS ${_out})
endfunction()
