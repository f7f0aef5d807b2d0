# Itcl: Debian's itcl3 source package, built against the patched interpreter.
#   itcl_build     builds ITCL_LIBRARY_FILE (libitcl3.4.so, with stubs)
#   ITCL_SCRIPTS   Itcl's script library (itcl.tcl)
#   ITCL_TESTS_DIR Itcl's own test suite
# The source is fetched into the build directory; a failed fetch fails the configure step.
set(ITCL_FETCH_DIR ${CMAKE_BINARY_DIR}/itcl-src)
set(ITCL_SRC ${ITCL_FETCH_DIR}/itcl3)
set(ITCL_BUILD ${CMAKE_BINARY_DIR}/itcl)
set(ITCL_VERSION 3.4)
set(ITCL_LIBRARY_FILE ${ITCL_BUILD}/libitcl${ITCL_VERSION}.so)

execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-itcl.sh ${ITCL_FETCH_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not fetch Itcl: Debian's itcl3 source package is needed "
    "(apt source entries enabled: run 'sudo scripts/enable-deb-src.sh && sudo apt-get update'; "
    "dpkg-dev installed)")
endif()

add_custom_target(itcl_build ALL
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/build-itcl.sh ${ITCL_SRC} ${ITCL_BUILD} ${TCL_SRC} ${TCL_BUILD} ${KORVO_TARGET_BITS}
  BYPRODUCTS ${ITCL_LIBRARY_FILE}
  DEPENDS tcl_build
  COMMENT "Building Itcl against the patched interpreter"
  USES_TERMINAL)

set(ITCL_SCRIPTS ${ITCL_SRC}/library)
set(ITCL_TESTS_DIR ${ITCL_SRC}/tests)
