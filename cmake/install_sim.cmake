# Installs the board's tools into bin/linux: Debian's adb client as bin/linux/adb
# (the simulated board is an adbd that run.sh starts behind it), the board
# simulator as bin/linux/openocd, and the generated board profile beside them,
# unless the user linked real tools (run.sh --board real leaves a marker file).
if(EXISTS ${BIN}/.real-board)
    return()
endif()
file(REMOVE ${BIN}/adb ${BIN}/openocd)
if(ADB)
    file(CREATE_LINK ${ADB} ${BIN}/adb SYMBOLIC)
else()
    file(COPY_FILE ${SIM} ${BIN}/adb)
endif()
file(COPY_FILE ${SIM} ${BIN}/openocd)
if(EXISTS ${BOARDS}/board.json AND NOT EXISTS ${BIN}/board.json)
    file(COPY_FILE ${BOARDS}/board.json ${BIN}/board.json)
endif()
