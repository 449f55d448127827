# Stages the complete program directory ${LUMARO_APP_DIR}: the executables put
# themselves there; this adds the files that ship beside them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Debian's adb client; without it the simulator's imitation of the client
# stands in.
find_program(LUMARO_ADB adb)
if(NOT LUMARO_ADB)
    set(LUMARO_ADB "")
endif()

# The board tools' folder below the program directory. On Linux the simulator
# stands in for them; on Windows the folder stays empty for the makers'
# adb.exe and openocd.exe (docs/windows.md).
if(WIN32)
    set(LUMARO_TOOL_DIR bin/windows)
    set(LUMARO_STAGE_TOOLS)
else()
    set(LUMARO_TOOL_DIR bin/linux)
    set(LUMARO_STAGE_TOOLS
        COMMAND ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:lumaro-boardsim> -DADB=${LUMARO_ADB} -DBOARDS=${CMAKE_BINARY_DIR}/boards
                -DBIN=${LUMARO_APP_DIR}/bin/linux
                -P ${CMAKE_SOURCE_DIR}/cmake/install_sim.cmake)
endif()

file(READ ${CMAKE_SOURCE_DIR}/config.json LUMARO_CONFIG_TEXT)
string(JSON LUMARO_DATA_KEY GET "${LUMARO_CONFIG_TEXT}" DATA_KEY)

set(LUMARO_CHIPS_DIR ${CMAKE_BINARY_DIR}/chips)
file(GLOB CHIPGEN_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/chipgen/*.py)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/chips.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${LUMARO_CHIPS_DIR} ${LUMARO_APP_DIR}/data
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/chipgen/gen_chips.py
            --out ${LUMARO_CHIPS_DIR} --boards ${CMAKE_BINARY_DIR}/boards
    COMMAND ${CMAKE_COMMAND} -DJST=$<TARGET_FILE:lumaro-jst> -DKEY=${LUMARO_DATA_KEY}
            -DIN=${LUMARO_CHIPS_DIR} -DOUT=${LUMARO_APP_DIR}/data
            -P ${CMAKE_SOURCE_DIR}/cmake/pack_chips.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/chips.stamp
    DEPENDS ${CHIPGEN_SRCS} lumaro-jst ${CMAKE_SOURCE_DIR}/config.json
    COMMENT "Generating and packing the sample chips"
    VERBATIM)

add_custom_target(stage ALL
    DEPENDS ${CMAKE_BINARY_DIR}/chips.stamp
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/config.json -DDST=${LUMARO_APP_DIR}/config.json
            -P ${CMAKE_SOURCE_DIR}/cmake/copy_if_missing.cmake
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/icon ${LUMARO_APP_DIR}/icon
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/template.xlsx -DDST=${LUMARO_APP_DIR}/template.xlsx
            -P ${CMAKE_SOURCE_DIR}/cmake/copy_template.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMARO_APP_DIR}/${LUMARO_TOOL_DIR}
    # lumaro-cli's manual page and bash completion.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMARO_APP_DIR}/docs ${LUMARO_APP_DIR}/completion
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/docs/lumaro-cli.1 ${LUMARO_APP_DIR}/docs/lumaro-cli.1
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/scripts/lumaro-cli.bash-completion
            ${LUMARO_APP_DIR}/completion/lumaro-cli
    ${LUMARO_STAGE_TOOLS}
    COMMENT "Staging the program directory"
    VERBATIM)
if(TARGET lumaro-boardsim)
    add_dependencies(stage lumaro-boardsim)
endif()
