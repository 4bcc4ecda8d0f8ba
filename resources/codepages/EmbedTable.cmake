# Turns one code-page table into a C++ source holding it as a constant byte array, so the program
# reads the table in place instead of loading a file. Run by the build in script mode:
#   cmake -DIN=CHS.bin -DOUT=CHS.cpp -DNAME=CHS -DSIZE=41806 -P EmbedTable.cmake
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _bytes "${_len} / 2")
if(NOT _bytes EQUAL SIZE)
  message(FATAL_ERROR "${IN}: ${_bytes} bytes, the table must have ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" _hex "${_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${NAME}.bin by EmbedTable.cmake; edit the table, not this file.\n"
  "#include <cstddef>\n\n"
  "extern const unsigned char tl310CodePage${NAME}[];\n"
  "extern const std::size_t tl310CodePage${NAME}Size;\n\n"
  "alignas(4) const unsigned char tl310CodePage${NAME}[] = {\n${_hex}};\n"
  "const std::size_t tl310CodePage${NAME}Size = sizeof tl310CodePage${NAME};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
