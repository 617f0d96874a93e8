# Copies a program's sample setting.json beside its executable once; a real
# settings file written later by the set-up scripts is never overwritten.
function(quillon_setting_folder target sample)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DSAMPLE=${sample} -DDEST=$<TARGET_FILE_DIR:${target}>/setting
                -P ${PROJECT_SOURCE_DIR}/cmake/CopySampleSetting.cmake
        VERBATIM)
endfunction()

# Icons drawn for the project, compiled under ":/Icon/".
function(quillon_add_icons target)
    file(GLOB _icons CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/resources/icons
         ${PROJECT_SOURCE_DIR}/resources/icons/*.png)
    set(_files)
    foreach(_icon IN LISTS _icons)
        list(APPEND _files ${PROJECT_SOURCE_DIR}/resources/icons/${_icon})
    endforeach()
    if(_files)
        qt_add_resources(${target} "quillon_icons" PREFIX "/Icon"
            BASE ${PROJECT_SOURCE_DIR}/resources/icons FILES ${_files})
    endif()
endfunction()
