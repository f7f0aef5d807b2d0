# Read after the interpreter's own Makefile in its build directory
# (make -f Makefile -f shells.mk PRELOAD_C=... shells): the stock tcltest, and
# tclsh and tcltest variants whose application init also loads the library
# named by KORVO_PRELOAD (preload.c). Their objects and links are the stock
# ones with the init object replaced.

PRELOAD_TEST_OBJS = $(filter-out tclTestInit.o,$(TCLTEST_OBJS))

shells: $(TCLTEST_EXE) tclsh-preload tcltest-preload

tclPreload.o: $(PRELOAD_C)
	$(CC) -c $(APP_CC_SWITCHES) -o $@ $(PRELOAD_C)

tclPreloadAppInit.o: $(UNIX_DIR)/tclAppInit.c
	$(CC) -c $(APP_CC_SWITCHES) -DTCL_LOCAL_APPINIT=Preload_AppInit \
		-o $@ $(UNIX_DIR)/tclAppInit.c

tclPreloadTestInit.o: $(UNIX_DIR)/tclAppInit.c
	$(CC) -c $(APP_CC_SWITCHES) \
		-DTCL_BUILDTIME_LIBRARY="\"${TCL_BUILDTIME_LIBRARY}\"" \
		-DTCL_TEST -DTCL_LOCAL_APPINIT=Preload_AppInit \
		-o $@ $(UNIX_DIR)/tclAppInit.c

tclsh-preload: tclPreloadAppInit.o tclPreload.o $(TCL_LIB_FILE)
	$(MAKE) tcltest-real TCLTEST_EXE=$@ \
		TCLTEST_OBJS="tclPreloadAppInit.o tclPreload.o"

tcltest-preload: $(TCLTEST_EXE) tclPreloadTestInit.o tclPreload.o
	$(MAKE) tcltest-real TCLTEST_EXE=$@ \
		TCLTEST_OBJS="tclPreloadTestInit.o tclPreload.o $(PRELOAD_TEST_OBJS)"
