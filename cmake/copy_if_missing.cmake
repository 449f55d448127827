# The staged config.json is the user's settings file once the program has run:
# never overwrite it.
if(NOT EXISTS ${DST})
    file(COPY_FILE ${SRC} ${DST})
endif()
