# The sanitizer build (preset "asan", folder build-asan): AddressSanitizer and
# UndefinedBehaviorSanitizer over all of our code, built with clang so that the libFuzzer targets
# under tests/fuzz come out of the same build. Leak checking is off when the suites run (the
# audio and D-Bus libraries keep allocations for the process's life).
option(VORLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VORLO_SANITIZE)
  set(VORLO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${VORLO_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# Coverage for the fuzz targets, on the readers they drive only (clang 14 fails on some other
# sources with it).
function(vorlo_fuzz_coverage)
  target_compile_options(vorlo_platform PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(vorlo_widget_core PRIVATE -fsanitize=fuzzer-no-link)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/http_reply_parser.cpp
    DIRECTORY ${CMAKE_SOURCE_DIR}/platform PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  file(GLOB models CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/data/models/*.cpp)
  set_source_files_properties(${models} ${CMAKE_SOURCE_DIR}/app/data/services/ai_service.cpp
    DIRECTORY ${CMAKE_SOURCE_DIR}/app PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endfunction()
