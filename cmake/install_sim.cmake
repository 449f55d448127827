# Installs the board simulator as bin/linux/adb and bin/linux/openocd with the
# generated board profile beside it, unless the user linked real tools
# (run.sh --board real leaves a marker file).
if(EXISTS ${BIN}/.real-board)
    return()
endif()
foreach(name adb openocd)
    file(REMOVE ${BIN}/${name})
    file(COPY_FILE ${SIM} ${BIN}/${name})
endforeach()
if(EXISTS ${BOARDS}/board.json AND NOT EXISTS ${BIN}/board.json)
    file(COPY_FILE ${BOARDS}/board.json ${BIN}/board.json)
endif()
