file(MAKE_DIRECTORY "${DEST}")
if(NOT EXISTS "${DEST}/setting.json")
    file(COPY "${SAMPLE}" DESTINATION "${DEST}")
endif()
