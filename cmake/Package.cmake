# What `cmake --build BUILD --target package` makes from a build:
#   lumaro-<version>-linux-x86_64.tar.gz  the program directory, relocatable:
#                                         everything beside the executable
#   lumaro_<version>_amd64.deb            the same under /opt/lumaro, with
#                                         links on the PATH, a desktop entry,
#                                         icons, manual pages and completion
# Either way bin/linux/adb and bin/linux/openocd are links to the system's
# tools: the simulator ships as lumaro-boardsim and is never a board tool.
set(LUMARO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LUMARO_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-stage)

# --- The program directory (both packages) --------------------------------
install(TARGETS lumaro lumaro-cli lumaro-jst lumaro-boardsim RUNTIME DESTINATION . COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/config.json ${CMAKE_SOURCE_DIR}/template.xlsx DESTINATION . COMPONENT program)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/icon/ DESTINATION icon COMPONENT program)
# The packed sample chips of this build (the stage target makes them).
install(DIRECTORY ${LUMARO_APP_DIR}/data/ DESTINATION data COMPONENT program FILES_MATCHING PATTERN "*.jst")
# Board profiles for lumaro-boardsim, one per sample chip (copied by whoever
# tries the simulator: it keeps written registers beside its profile).
install(DIRECTORY ${CMAKE_BINARY_DIR}/boards/ DESTINATION boards COMPONENT program FILES_MATCHING PATTERN "HV*.json")
install(FILES ${CMAKE_SOURCE_DIR}/docs/lumaro-cli.1 DESTINATION docs COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/scripts/lumaro-cli.bash-completion DESTINATION completion RENAME lumaro-cli
        COMPONENT program)

# Links made here and installed as links.
file(MAKE_DIRECTORY ${LUMARO_PACKAGE_STAGE}/tools ${LUMARO_PACKAGE_STAGE}/usr-bin)
file(CREATE_LINK /usr/bin/adb ${LUMARO_PACKAGE_STAGE}/tools/adb SYMBOLIC)
file(CREATE_LINK /usr/bin/openocd ${LUMARO_PACKAGE_STAGE}/tools/openocd SYMBOLIC)
install(FILES ${LUMARO_PACKAGE_STAGE}/tools/adb ${LUMARO_PACKAGE_STAGE}/tools/openocd DESTINATION bin/linux
        COMPONENT program)

# --- What only the system-wide install has (absolute destinations) --------
set(LUMARO_PREFIX /opt/lumaro)
foreach(tool lumaro lumaro-cli lumaro-jst lumaro-boardsim)
    file(CREATE_LINK ${LUMARO_PREFIX}/${tool} ${LUMARO_PACKAGE_STAGE}/usr-bin/${tool} SYMBOLIC)
    install(FILES ${LUMARO_PACKAGE_STAGE}/usr-bin/${tool} DESTINATION /usr/bin COMPONENT system)
endforeach()
install(FILES ${LUMARO_PACKAGING_DIR}/org.lumaro.Lumaro.desktop DESTINATION /usr/share/applications COMPONENT system)
install(FILES ${LUMARO_PACKAGING_DIR}/org.lumaro.Lumaro.metainfo.xml DESTINATION /usr/share/metainfo
        COMPONENT system)
foreach(size 48 128 256)
    install(FILES ${LUMARO_PACKAGING_DIR}/lumaro-${size}.png
            DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps RENAME org.lumaro.Lumaro.png COMPONENT system)
endforeach()
install(FILES ${LUMARO_PACKAGING_DIR}/lumaro.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
        RENAME org.lumaro.Lumaro.svg COMPONENT system)
install(FILES ${CMAKE_SOURCE_DIR}/scripts/lumaro-cli.bash-completion
        DESTINATION /usr/share/bash-completion/completions RENAME lumaro-cli COMPONENT system)
install(FILES ${LUMARO_PACKAGING_DIR}/copyright DESTINATION /usr/share/doc/lumaro COMPONENT system)
install(FILES ${LUMARO_PACKAGING_DIR}/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME lumaro
        COMPONENT system)
# Debian wants manual pages and the changelog compressed, reproducibly.
find_program(LUMARO_GZIP gzip REQUIRED)
set(LUMARO_GZIPPED)
foreach(page lumaro lumaro-cli lumaro-jst lumaro-boardsim)
    list(APPEND LUMARO_GZIPPED ${LUMARO_PACKAGE_STAGE}/${page}.1.gz)
    add_custom_command(OUTPUT ${LUMARO_PACKAGE_STAGE}/${page}.1.gz
        COMMAND ${LUMARO_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/${page}.1 > ${LUMARO_PACKAGE_STAGE}/${page}.1.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}.1)
    install(FILES ${LUMARO_PACKAGE_STAGE}/${page}.1.gz DESTINATION /usr/share/man/man1 COMPONENT system)
endforeach()
list(APPEND LUMARO_GZIPPED ${LUMARO_PACKAGE_STAGE}/changelog.gz)
add_custom_command(OUTPUT ${LUMARO_PACKAGE_STAGE}/changelog.gz
    COMMAND ${LUMARO_GZIP} -9 -n -c ${LUMARO_PACKAGING_DIR}/changelog > ${LUMARO_PACKAGE_STAGE}/changelog.gz
    DEPENDS ${LUMARO_PACKAGING_DIR}/changelog)
install(FILES ${LUMARO_PACKAGE_STAGE}/changelog.gz DESTINATION /usr/share/doc/lumaro COMPONENT system)
add_custom_target(package-files ALL DEPENDS ${LUMARO_GZIPPED})

# --- CPack -----------------------------------------------------------------
set(CPACK_PACKAGE_NAME lumaro)
set(CPACK_PACKAGE_VENDOR "The Lumaro developers")
set(CPACK_PACKAGE_CONTACT "The Lumaro developers <dev@lumaro.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pin multiplexing, GPIO and IO power-domain bring-up for SoC boards")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageGenerators.cmake)
# Read by PackageGenerators.cmake, per generator (CPack passes on CPACK_* only).
set(CPACK_LUMARO_DEB_PREFIX ${LUMARO_PREFIX})
set(CPACK_LUMARO_ARCHIVE_NAME lumaro-${PROJECT_VERSION}-linux-x86_64)

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS adb)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openocd, device-tree-compiler")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lumaro.org/)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumaro shows a system-on-chip's pins, the peripherals and signals each pin
can carry, and its IO power domains. Connected to a live board through adb or
an OpenOCD server, it reads and writes the pin multiplexing (IOMUX), GPIO and
voltage-select registers and keeps a journal of every write.
.
lumaro-cli offers the same board commands for scripts and CI jobs;
lumaro-boardsim is a simulated board for trying the program without one.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
