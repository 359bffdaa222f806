# Shared helpers for the project's targets.

function(qov_sanitizer_flags)
  if(QOV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(QOV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT QOV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QOV_SANITIZE must be empty, address or thread")
  endif()
endfunction()

# Warnings are errors on project code only.
function(qov_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false overlaps in inlined std::string copies at -O3 (its bug 105651).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# One GoogleTest binary per test folder. Files named *ThreadsTest.cpp start threads:
# they go into a second binary labelled `threads` as well, so the ThreadSanitizer pass
# can pick them out.
function(qov_test_folder dir label)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(NOT all)
    return()
  endif()
  set(plain "")
  set(threaded "")
  foreach(f ${all})
    if(f MATCHES "ThreadsTest\\.cpp$")
      list(APPEND threaded ${f})
    else()
      list(APPEND plain ${f})
    endif()
  endforeach()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  foreach(kind plain threaded)
    if(NOT ${kind})
      continue()
    endif()
    set(t ${name})
    set(labels ${label})
    if(kind STREQUAL "threaded")
      set(t ${name}_threads)
      list(APPEND labels threads)
    endif()
    add_executable(${t} ${${kind}})
    target_link_libraries(${t} PRIVATE qov_test_support GTest::gmock GTest::gtest_main)
    qov_warnings(${t})
    # Some tests run the host program.
    add_dependencies(${t} qov_app)
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Discovery splits a list-valued property, so the labels are set by a script that
    # ctest runs after the discovered tests are known.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${t}_labels.cmake)
    file(WRITE ${label_script}
         "if(${t}_TESTS)\n  set_tests_properties(\${${t}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endforeach()
endfunction()
