# Instrumented builds, each in a build folder of its own.
# KESTROVA_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over everything,
# for a test run in which any report fails (UBSan does not recover).
# KESTROVA_FUZZ: the same with clang's coverage for libFuzzer, for the fuzz targets.
option(KESTROVA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTROVA_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

if(KESTROVA_SANITIZE OR KESTROVA_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KESTROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTROVA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
