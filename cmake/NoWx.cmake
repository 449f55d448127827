# Libraries that hold logic must not depend on wx. wx headers live outside the
# default include path, so a target that neither links wx nor adds its include
# directories cannot include them; this check makes sure nobody adds them.
function(lumaro_assert_no_wx)
    foreach(tgt IN LISTS ARGN)
        foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES
                     INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
            get_target_property(val ${tgt} ${prop})
            if(val AND "${val}" MATCHES "wx|gtk")
                message(FATAL_ERROR "${tgt} must not use wx (found in ${prop}: ${val})")
            endif()
        endforeach()
    endforeach()
endfunction()
