# Packs every chip description JSON of IN into OUT/<same name>.jst.
file(MAKE_DIRECTORY ${OUT})
file(GLOB jsons ${IN}/*.json)
foreach(j IN LISTS jsons)
    get_filename_component(stem ${j} NAME_WE)
    execute_process(COMMAND ${JST} pack ${j} ${OUT}/${stem}.jst --key ${KEY}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lumaro-jst pack failed for ${j}")
    endif()
endforeach()
