# Project-wide compile settings and a helper that declares one library target
# per module, so that the dependency direction between modules is enforced by
# what each target links.

# g++ 12 reports "may be used uninitialized" and "restrict" overlaps inside
# the standard library's own templates (std::regex, std::expected in
# std::optional, std::string appends), more so as optimisation and sanitizer
# instrumentation change what it inlines. Those reports stay visible as
# warnings but do not fail the build.
set(TESSALY_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
    -Wno-error=maybe-uninitialized -Wno-error=restrict)

if(TESSALY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TESSALY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Optimised builds are optimised across files (link-time optimisation): the
# program's code shrinks by about a third, and with it what each start maps
# and touches. The sanitizer and fuzzing builds keep their per-file code, so
# that what they report lines up with the sources.
if(NOT TESSALY_SANITIZE AND NOT TESSALY_TSAN AND NOT TESSALY_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT tessaly_ipo OUTPUT tessaly_ipo_why LANGUAGES C CXX)
  if(tessaly_ipo)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "link-time optimisation is not available: ${tessaly_ipo_why}")
  endif()
endif()

# tessaly_module(NAME SOURCES ... [DEPS ...])
# Declares the static library tessaly_<NAME>; its public include root is src/,
# so code includes headers as "base/url.h", "shell/app.h" and so on.
function(tessaly_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tessaly_${name} STATIC ${M_SOURCES})
  target_include_directories(tessaly_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tessaly_${name} PRIVATE ${TESSALY_WARNINGS})
  target_link_libraries(tessaly_${name} PUBLIC ${M_DEPS})
endfunction()

# tessaly_warnings(TARGET): the project's warning set on a test or tool target.
function(tessaly_warnings target)
  target_compile_options(${target} PRIVATE ${TESSALY_WARNINGS})
endfunction()

# tessaly_copy_beside(TARGET SOURCE FILE): a copy of SOURCE's file, named
# FILE, beside the executable TARGET, where a program that is not installed
# finds the files that come with it (base/program_file.h); one copy per
# folder, whichever executables it holds.
function(tessaly_copy_beside target source file)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  string(MD5 key "${folder}/${file}")
  set(copy tessaly_copy_${key})
  if(NOT TARGET ${copy})
    add_custom_command(
      OUTPUT "${folder}/${file}"
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${source}> "${folder}/${file}"
      DEPENDS ${source}
      COMMENT "Copying ${file} to ${folder}"
      VERBATIM)
    add_custom_target(${copy} DEPENDS "${folder}/${file}")
  endif()
  add_dependencies(${target} ${copy})
endfunction()
