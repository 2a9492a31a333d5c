# The page: one self-contained index.html. The page's code (web/app.js, with
# the editor component it imports) is bundled by esbuild; the reader, the
# verifier and the slip analysis are compiled to WebAssembly and embedded in
# their script (-sSINGLE_FILE); both scripts and the style sheet are written
# into the page itself, so that it works from file://, makes no request and can
# be saved or mailed as one file.
set(web_out ${CMAKE_BINARY_DIR}/web)
set(web_parts ${CMAKE_BINARY_DIR}/web-parts)
set(esbuild ${PROJECT_SOURCE_DIR}/web/node_modules/.bin/esbuild)
if(NOT EXISTS ${esbuild})
  message(FATAL_ERROR "esbuild not found: run npm ci in web/ first (sh scripts/build-web does)")
endif()
add_custom_command(OUTPUT ${web_parts}/app.bundle.js ${web_parts}/app.meta.json
  COMMAND ${esbuild} ${PROJECT_SOURCE_DIR}/web/app.js --bundle --format=iife --target=es2020 --minify
    --legal-comments=eof --log-level=warning --outfile=${web_parts}/app.bundle.js
    --metafile=${web_parts}/app.meta.json
  DEPENDS web/app.js web/package-lock.json
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web VERBATIM)
add_custom_target(web_app DEPENDS ${web_parts}/app.bundle.js)

add_executable(dumpcheck_web src/binding/binding.cpp)
target_link_libraries(dumpcheck_web PRIVATE dumpcheck_core)
set_target_properties(dumpcheck_web PROPERTIES OUTPUT_NAME dumpcheck SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_parts})
target_compile_options(dumpcheck_web PRIVATE -fno-exceptions)
target_compile_options(dumpcheck_core PRIVATE -fno-exceptions)
# The stack is set, not left to the Emscripten release: 64 KiB, the default
# of later releases, so that the tests run on the smallest stack the page may
# get (Debian's 3.1.6 would give 5 MiB). Nothing large lives on it: the reader
# and its buffer are on the heap, and the offset is parsed without them.
target_link_options(dumpcheck_web PRIVATE
  -sSINGLE_FILE=1 -sENVIRONMENT=web,worker -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=65536
  -sEXPORTED_FUNCTIONS=_dumpcheck_check,_dumpcheck_report,_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString)

# index.html carries the version, the manual pages' text, the style sheet and
# the script.
find_program(MANDOC mandoc REQUIRED)
add_custom_command(OUTPUT ${web_out}/index.html
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/web/index.html.in -DOUT=${web_out}/index.html
    -DMANUALS=${PROJECT_SOURCE_DIR}/doc/dumpcheck.1|${PROJECT_SOURCE_DIR}/doc/dumpcheck-explain.1
    -DMANDOC=${MANDOC} -DVERSION=${PROJECT_VERSION} -DSTYLE=${PROJECT_SOURCE_DIR}/web/style.css
    -DAPP=${web_parts}/app.bundle.js -DAPP_META=${web_parts}/app.meta.json
    -DMODULES=${PROJECT_SOURCE_DIR}/web/node_modules -DSCRIPT=${web_parts}/dumpcheck.js
    -DEMSCRIPTEN_NOTICE=${PROJECT_SOURCE_DIR}/packaging/notices/emscripten.txt
    -DINSTALLED=usr/share/dumpcheck/dumpcheck.html -P ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
  BYPRODUCTS ${web_out}/notices.txt ${web_out}/copyright-stanzas
  DEPENDS web/index.html.in web/style.css doc/dumpcheck.1 doc/dumpcheck-explain.1 cmake/web-page.cmake dumpcheck_web
    packaging/notices/emscripten.txt
    ${web_parts}/app.bundle.js
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
add_custom_target(web_page ALL DEPENDS ${web_out}/index.html)
