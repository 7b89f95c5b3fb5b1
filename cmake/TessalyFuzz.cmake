# Settings of the fuzzing build (TESSALY_FUZZ=ON): clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer over every library, so that
# a fault anywhere below a fuzz target is caught where it happens.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSALY_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=address,undefined)

# The project's warning set names g++ warnings that clang does not know.
list(APPEND TESSALY_WARNINGS -Wno-unknown-warning-option)

# libstdc++ 12 offers std::expected only when the compiler announces C++20
# concepts in full (__cpp_concepts >= 202002L). Clang 16 implements what
# <expected> needs (conditionally trivial destructors) but announces an older
# value; clang 14 does not, and fails the probe either way. Announce the full
# value only when <expected> is otherwise missing and then works.
include(CheckCXXSourceCompiles)
set(tessaly_expected_probe "#include <expected>
#include <string>
int main() { std::expected<std::string, std::string> e{\"x\"}; return e->size() == 1 ? 0 : 1; }")
check_cxx_source_compiles("${tessaly_expected_probe}" TESSALY_HAS_EXPECTED)
if(NOT TESSALY_HAS_EXPECTED)
  set(CMAKE_REQUIRED_FLAGS "-D__cpp_concepts=202002L -Wno-macro-redefined")
  check_cxx_source_compiles("${tessaly_expected_probe}" TESSALY_HAS_EXPECTED_WITH_CONCEPTS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT TESSALY_HAS_EXPECTED_WITH_CONCEPTS)
    message(FATAL_ERROR "this compiler and standard library offer no std::expected (clang 16 or later is needed)")
  endif()
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
