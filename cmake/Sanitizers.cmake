# Sanitizer and fuzzing builds. Each lives in a build folder of its own
# (scripts/sanitize.sh makes them); a plain build sets none of this.
#   TAVRO_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer
#                           (float-cast-overflow included); every error ends
#                           the test that made it.
#   TAVRO_SANITIZE=thread   ThreadSanitizer; of the tests only those listed
#                           in tests/tsan_tests.txt are built and run (the
#                           tools they start are built too).
#   TAVRO_FUZZ=ON           the libFuzzer targets in fuzz/ (clang, with
#                           TAVRO_SANITIZE=address).
# Benchmarks are left out of sanitizer builds: nothing there is a test.
set(TAVRO_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined behaviour) or thread")
set_property(CACHE TAVRO_SANITIZE PROPERTY STRINGS "" address thread)
option(TAVRO_FUZZ "Build the libFuzzer targets (clang, TAVRO_SANITIZE=address)" OFF)

if(TAVRO_SANITIZE STREQUAL "address")
  set(flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
            -fno-omit-frame-pointer)
  add_compile_options(${flags})
  add_link_options(${flags})
elseif(TAVRO_SANITIZE STREQUAL "thread")
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${flags})
  add_link_options(${flags})
elseif(NOT TAVRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRO_SANITIZE is address, thread or empty, not '${TAVRO_SANITIZE}'")
endif()

if(TAVRO_FUZZ AND (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT TAVRO_SANITIZE STREQUAL "address"))
  message(FATAL_ERROR "TAVRO_FUZZ needs clang and TAVRO_SANITIZE=address")
endif()

# Gives every executable of a sanitizer build the options and suppressions
# of tests/sanitizers/sanitizer_defaults.cpp, and in the ThreadSanitizer
# build one thread for OpenCV. Called once all targets exist.
function(tavro_add_sanitizer_defaults)
  if(TAVRO_SANITIZE STREQUAL "")
    return()
  endif()
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizers/sanitizer_defaults.cpp)
        # The tools a threaded test starts run OpenCV's loops on one thread
        # too (see opencv_single_thread.cpp).
        if(TAVRO_SANITIZE STREQUAL "thread")
          target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizers/opencv_single_thread.cpp)
          target_link_libraries(${target} PRIVATE opencv_core)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
