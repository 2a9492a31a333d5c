# The page: the reader and the verifier with the page's binding, compiled to
# WebAssembly and embedded (-sSINGLE_FILE) in one script together with the
# page's own code (--post-js), so that web/ works from file:// with no request.
set(web_out ${CMAKE_BINARY_DIR}/web)
add_executable(dumpcheck_web src/binding_web.cpp)
target_link_libraries(dumpcheck_web PRIVATE dumpcheck_core)
set_target_properties(dumpcheck_web PROPERTIES OUTPUT_NAME dumpcheck SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_out})
target_compile_options(dumpcheck_web PRIVATE -fno-exceptions)
target_compile_options(dumpcheck_core PRIVATE -fno-exceptions)
# The stack is set, not left to the Emscripten release: 64 KiB, the default
# of later releases, so that the tests run on the smallest stack the page may
# get (Debian's 3.1.6 would give 5 MiB). Nothing large lives on it: the reader
# and its buffer are on the heap, and the offset is parsed without them.
target_link_options(dumpcheck_web PRIVATE
  -sSINGLE_FILE=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=65536
  -sEXPORTED_FUNCTIONS=_dumpcheck_check,_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString
  --post-js ${PROJECT_SOURCE_DIR}/web/app.js)
set_property(TARGET dumpcheck_web APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/app.js)

# index.html carries the version and the manual page's text.
find_program(MANDOC mandoc REQUIRED)
add_custom_command(OUTPUT ${web_out}/index.html ${web_out}/style.css
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/web/index.html.in -DOUT=${web_out}/index.html
    -DMANUAL=${PROJECT_SOURCE_DIR}/doc/dumpcheck.1 -DMANDOC=${MANDOC} -DVERSION=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/style.css ${web_out}/style.css
  DEPENDS web/index.html.in web/style.css doc/dumpcheck.1 cmake/web-page.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
add_custom_target(web_page ALL DEPENDS ${web_out}/index.html ${web_out}/style.css)
add_dependencies(dumpcheck_web web_page)
