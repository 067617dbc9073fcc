# nlohmann/json (header-only) and GoogleTest for both builds.
#
# The cross build must not see the host's /usr/include, so the JSON headers reach it
# through a folder of their own that links to Debian's copy.
find_path(MIVO_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(MIVO_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${MIVO_THIRD_PARTY_INCLUDE}")
if(NOT EXISTS "${MIVO_THIRD_PARTY_INCLUDE}/nlohmann")
  file(CREATE_LINK "${MIVO_NLOHMANN_INCLUDE}/nlohmann" "${MIVO_THIRD_PARTY_INCLUDE}/nlohmann"
       SYMBOLIC)
endif()
add_library(mivo_json INTERFACE)
target_include_directories(mivo_json SYSTEM INTERFACE "${MIVO_THIRD_PARTY_INCLUDE}")
target_compile_definitions(mivo_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    # GoogleTest built for the target from Debian's googletest source package.
    set(MIVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${MIVO_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL
                     SYSTEM)
    # googletest's own build provides the GTest::gtest and GTest::gtest_main aliases.
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
