# The sanitizer build (preset "asan", folder build-asan): AddressSanitizer and
# UndefinedBehaviorSanitizer over all of our code, built with clang so that the libFuzzer targets
# under tests/fuzz come out of the same build. Leak checking is off when the suites run (the
# audio and D-Bus libraries keep allocations for the process's life).
option(VORLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VORLO_SANITIZE)
  set(VORLO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Coverage for the fuzz targets; harmless for every other program.
    list(APPEND VORLO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${VORLO_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
