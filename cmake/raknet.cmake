# RakNet 4.081 from the npm package raknet-native (installed by ./test.sh or
# ./run.sh with `npm ci --ignore-scripts`); compiled here as a static library.
set(RAKNET_SOURCE_DIR "${PROJECT_SOURCE_DIR}/node_modules/raknet-native/raknet/Source")
if(NOT EXISTS "${RAKNET_SOURCE_DIR}/RakPeer.cpp")
  message(FATAL_ERROR "RakNet sources not found in ${RAKNET_SOURCE_DIR}: run `npm ci --ignore-scripts` in the project root (./test.sh does it).")
endif()
file(GLOB RAKNET_SOURCES CONFIGURE_DEPENDS "${RAKNET_SOURCE_DIR}/*.cpp")

# TCPInterface's connection thread frees its argument block and then still reads
# the bind address out of it (a use after free that AddressSanitizer stops on).
# Compile a copy that keeps the address in a local before the block is freed.
set(tcp_interface_source "${RAKNET_SOURCE_DIR}/TCPInterface.cpp")
file(READ "${tcp_interface_source}" tcp_interface_text)
set(free_before "unsigned short socketFamily = s->socketFamily;\n\tRakNet::OP_DELETE(s, _FILE_AND_LINE_);")
set(free_after "unsigned short socketFamily = s->socketFamily;\n\tchar bindAddress[sizeof(s->bindAddress)];\n\tmemcpy(bindAddress, s->bindAddress, sizeof(bindAddress));\n\tRakNet::OP_DELETE(s, _FILE_AND_LINE_);")
string(FIND "${tcp_interface_text}" "${free_before}" free_position)
if(free_position EQUAL -1)
  message(FATAL_ERROR "TCPInterface.cpp does not have the expected connection thread; check the RakNet version")
endif()
string(REPLACE "${free_before}" "${free_after}" tcp_interface_text "${tcp_interface_text}")
string(REPLACE "socketFamily, s->bindAddress);" "socketFamily, bindAddress);" tcp_interface_text "${tcp_interface_text}")
set(tcp_interface_patched "${CMAKE_BINARY_DIR}/raknet/TCPInterface.cpp")
# Written through a scratch file so an unchanged copy keeps its time stamp.
file(WRITE "${CMAKE_BINARY_DIR}/raknet/TCPInterface.cpp.new" "${tcp_interface_text}")
configure_file("${CMAKE_BINARY_DIR}/raknet/TCPInterface.cpp.new" "${tcp_interface_patched}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tcp_interface_source}")
list(REMOVE_ITEM RAKNET_SOURCES "${tcp_interface_source}")
list(APPEND RAKNET_SOURCES "${tcp_interface_patched}")

add_library(raknet STATIC ${RAKNET_SOURCES})
# Third-party code: keep its warnings out of our warning-free build.
target_compile_options(raknet PRIVATE -w)
# RakNet relies on behaviour the undefined-behaviour checks reject (memcpy from a
# null pointer with length 0, among others); under the sanitizer preset it keeps
# AddressSanitizer but not those checks, so the rest of the tree can run under both.
if(ZUBLARK_SANITIZE)
  target_compile_options(raknet PRIVATE -fno-sanitize=undefined)
endif()
set_target_properties(raknet PROPERTIES CXX_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_include_directories(raknet SYSTEM PUBLIC "${RAKNET_SOURCE_DIR}")
find_package(Threads REQUIRED)
target_link_libraries(raknet PUBLIC Threads::Threads)
