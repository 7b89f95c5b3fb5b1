# Turns the page scripts into one C++ source that holds each as text.
#   cmake -DOUTPUT=<file.cpp> -DSCRIPTS="<symbol>=<file.js>|..." -P embed_scripts.cmake
# The source defines `tessaly::webhost::internal::<symbol>` as a
# std::string_view, declared in webhost/internal/script_texts.h.
foreach(var OUTPUT SCRIPTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_scripts.cmake: ${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(arrays "")
set(definitions "")
foreach(entry IN LISTS SCRIPTS)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} symbol)
  math(EXPR from "${split} + 1")
  string(SUBSTRING "${entry}" ${from} -1 input)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "embed_scripts.cmake: ${input} is empty")
  endif()
  set(bytes "")
  set(offset 0)
  while(offset LESS hex_length)
    string(SUBSTRING "${hex}" ${offset} 32 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " chunk "${chunk}")
    string(STRIP "${chunk}" chunk)
    string(APPEND bytes "    ${chunk}\n")
    math(EXPR offset "${offset} + 32")
  endwhile()
  get_filename_component(name "${input}" NAME)
  string(APPEND arrays "
// ${name}
const char ${symbol}Bytes[] = {
${bytes}};
")
  string(APPEND definitions "const std::string_view ${symbol}(${symbol}Bytes, ${size});\n")
endforeach()

file(WRITE "${OUTPUT}"
"// Generated from the page scripts by embed_scripts.cmake; do not edit.
#include \"webhost/internal/script_texts.h\"

namespace tessaly::webhost::internal {
namespace {
${arrays}
}  // namespace

${definitions}
}  // namespace tessaly::webhost::internal
")
