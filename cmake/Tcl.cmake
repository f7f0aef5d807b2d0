# The interpreter: Debian's tcl8.6 source with our patch series, unpacked into this build
# directory's third_party/ and built as a static library.
#   tcl_static     the interpreter library (link it into executables)
#   tcl_stub       the stub library (for loadable extensions)
#   tcl_headers    public headers
#   tcl_internal   public and internal headers plus the interpreter's own compile definitions
set(TCL_FETCH_DIR ${CMAKE_BINARY_DIR}/third_party)
set(TCL_SRC ${TCL_FETCH_DIR}/tcl8.6)
set(TCL_BUILD ${CMAKE_BINARY_DIR}/tcl)
# 32 for the i386 build (cmake/toolchain-i386.cmake), else 64.
math(EXPR KORVO_TARGET_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-tcl.sh ${TCL_FETCH_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not prepare the Tcl source (scripts/fetch-tcl.sh)")
endif()
execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/build-tcl.sh ${TCL_SRC} ${TCL_BUILD} ${KORVO_TARGET_BITS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not build the interpreter (scripts/build-tcl.sh)")
endif()

# Re-run the preparation and the interpreter's own make on every build: both are no-ops
# when nothing changed, and a changed patch series rebuilds the interpreter.
add_custom_target(tcl_build ALL
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-tcl.sh ${TCL_FETCH_DIR}
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/build-tcl.sh ${TCL_SRC} ${TCL_BUILD} ${KORVO_TARGET_BITS}
  BYPRODUCTS ${TCL_BUILD}/libtcl8.6.a ${TCL_BUILD}/libtclstub8.6.a ${TCL_BUILD}/tclsh
  COMMENT "Building the interpreter"
  USES_TERMINAL)
set_property(GLOBAL APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/interp/series)

execute_process(
  COMMAND sh -c ". ./tclConfig.sh; eval \"set -- $TCL_DEFS\"; for d; do printf '%s\\n' \"$d\"; done"
  WORKING_DIRECTORY ${TCL_BUILD} OUTPUT_VARIABLE tcl_defs_text)
string(REPLACE "\n" ";" tcl_defs_lines "${tcl_defs_text}")
set(TCL_DEFINITIONS "")
foreach(d ${tcl_defs_lines})
  if(d MATCHES "^-DPACKAGE_")
    continue()
  endif()
  if(d MATCHES "^-D(.+)$")
    list(APPEND TCL_DEFINITIONS "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The definitions that change the layout of public types (Tcl_StatBuf is struct
# stat64 on i386, Tcl_WideInt's type): whatever includes tcl.h must see them as
# the interpreter was built, or structures passed across differ.
set(TCL_ABI_DEFINITIONS "")
foreach(d ${TCL_DEFINITIONS})
  if(d MATCHES "^(HAVE_STRUCT_STAT64|_LARGEFILE64_SOURCE|TCL_WIDE_INT_IS_LONG|TCL_WIDE_INT_TYPE|TCL_THREADS)(=.*)?$")
    list(APPEND TCL_ABI_DEFINITIONS "${d}")
  endif()
endforeach()

add_library(tcl_headers INTERFACE)
target_include_directories(tcl_headers INTERFACE ${TCL_SRC}/generic)
target_compile_definitions(tcl_headers INTERFACE ${TCL_ABI_DEFINITIONS})

add_library(tcl_internal INTERFACE)
target_include_directories(tcl_internal INTERFACE ${TCL_SRC}/generic ${TCL_SRC}/unix ${TCL_SRC}/libtommath)
target_compile_definitions(tcl_internal INTERFACE ${TCL_DEFINITIONS})

add_library(tcl_static STATIC IMPORTED GLOBAL)
set_target_properties(tcl_static PROPERTIES IMPORTED_LOCATION ${TCL_BUILD}/libtcl8.6.a)
target_link_libraries(tcl_static INTERFACE tcl_headers z dl pthread m)
add_dependencies(tcl_static tcl_build)

add_library(tcl_stub STATIC IMPORTED GLOBAL)
set_target_properties(tcl_stub PROPERTIES IMPORTED_LOCATION ${TCL_BUILD}/libtclstub8.6.a)
target_link_libraries(tcl_stub INTERFACE tcl_headers)
add_dependencies(tcl_stub tcl_build)

set(TCL_SCRIPT_LIBRARY ${TCL_SRC}/library)
set(TCL_TESTS_DIR ${TCL_SRC}/tests)
