# Precompiled headers. Most of the build's compile time went into parsing the same third-party headers
# (OpenCV's core, imgproc and videoio, GoogleTest, the standard library) once per source file. Two headers
# are precompiled once per build tree and every target of ours uses one of them: the tests' one adds
# GoogleTest. A target whose flags make a header unusable fails loudly, since CMake passes -Winvalid-pch
# and our warnings are errors. Configure with -DSCENECAST_PRECOMPILED_HEADERS=OFF to compile every file
# from its own includes alone (the way to check that a file includes what it uses).
option(SCENECAST_PRECOMPILED_HEADERS "Precompile the heavy third-party headers once for every target" ON)
if(NOT SCENECAST_PRECOMPILED_HEADERS)
  return()
endif()

set(scenecast_library_headers
  <algorithm> <chrono> <cmath> <filesystem> <fstream> <functional> <iostream> <map> <memory> <optional>
  <sstream> <string> <thread> <vector>
  <opencv2/core.hpp> <opencv2/imgproc.hpp> <opencv2/videoio.hpp>)

# Each header is compiled in a target of its own that builds nothing else, so that no target waits for a
# real library before its own files can start.
set(pch_anchor ${PROJECT_BINARY_DIR}/precompiled_headers_anchor.cpp)
file(CONFIGURE OUTPUT ${pch_anchor} CONTENT "// The precompiled headers' own target compiles this empty file.\n")
add_library(scenecast_library_pch OBJECT ${pch_anchor})
target_link_libraries(scenecast_library_pch PRIVATE scenecast_common)
target_precompile_headers(scenecast_library_pch PRIVATE ${scenecast_library_headers})

set(pch_users_with_gtest GTest::gtest GTest::gtest_main scenecast_test_support)
if(TARGET scenecast_test_support)
  find_package(GTest REQUIRED)
  add_library(scenecast_test_pch OBJECT ${pch_anchor})
  target_link_libraries(scenecast_test_pch PRIVATE scenecast_common GTest::gtest)
  target_precompile_headers(scenecast_test_pch PRIVATE ${scenecast_library_headers} <gtest/gtest.h>)
endif()

# Every C++ target of the build tree, from the directories below DIR.
function(scenecast_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    scenecast_targets_below(${subdirectory} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

scenecast_targets_below(${PROJECT_SOURCE_DIR} all_targets)
foreach(target ${all_targets})
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target MATCHES "_pch$")
    continue()
  endif()
  # Only targets compiled with our flags and include paths can take the header built with them.
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    continue()
  endif()
  set(header scenecast_library_pch)
  foreach(gtest_user ${pch_users_with_gtest})
    if(gtest_user IN_LIST links AND TARGET scenecast_test_pch)
      set(header scenecast_test_pch)
    endif()
  endforeach()
  if(header STREQUAL scenecast_library_pch AND NOT scenecast_common IN_LIST links)
    continue()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${header})
endforeach()
