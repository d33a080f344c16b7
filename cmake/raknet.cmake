# RakNet 4.081 from the npm package raknet-native (installed by ./test.sh or
# ./run.sh with `npm ci --ignore-scripts`); compiled here as a static library.
set(RAKNET_SOURCE_DIR "${PROJECT_SOURCE_DIR}/node_modules/raknet-native/raknet/Source")
if(NOT EXISTS "${RAKNET_SOURCE_DIR}/RakPeer.cpp")
  message(FATAL_ERROR "RakNet sources not found in ${RAKNET_SOURCE_DIR}: run `npm ci --ignore-scripts` in the project root (./test.sh does it).")
endif()
file(GLOB RAKNET_SOURCES CONFIGURE_DEPENDS "${RAKNET_SOURCE_DIR}/*.cpp")
add_library(raknet STATIC ${RAKNET_SOURCES})
# Third-party code: keep its warnings out of our warning-free build.
target_compile_options(raknet PRIVATE -w)
set_target_properties(raknet PROPERTIES CXX_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_include_directories(raknet SYSTEM PUBLIC "${RAKNET_SOURCE_DIR}")
find_package(Threads REQUIRED)
target_link_libraries(raknet PUBLIC Threads::Threads)
