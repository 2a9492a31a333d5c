# What the download for Windows holds (scripts/windows-zip makes
# dumpcheck-VERSION-win32.zip of this install): both programs, a README
# written for Windows users and the license, the manual pages in HTML, the
# page (when DUMPCHECK_PAGE names it) as dumpcheck-page.html, and the example
# dumps with the expected output of two of them; every text file with CR LF
# line ends, as Notepad expects them.
set(zip_files ${PROJECT_BINARY_DIR}/zip)
# LICENSE.txt: this project's license, then the notices of what the
# programs link in (winpthreads, the GCC runtime) and of what the page
# bundles, which the page's build writes beside it.
set(rule "\n------------------------------------------------------------------------------\n\n")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
set(license_sources ${PROJECT_SOURCE_DIR}/LICENSE)
foreach(notice packaging/notices/winpthreads.txt packaging/notices/gcc-runtime.txt)
  file(READ ${PROJECT_SOURCE_DIR}/${notice} text)
  string(APPEND license_text "${rule}${text}")
  list(APPEND license_sources ${PROJECT_SOURCE_DIR}/${notice})
endforeach()
if(DUMPCHECK_PAGE)
  get_filename_component(page_dir ${DUMPCHECK_PAGE} DIRECTORY)
  if(NOT EXISTS ${page_dir}/notices.txt)
    message(FATAL_ERROR "no notices.txt beside ${DUMPCHECK_PAGE}: the page's build writes it")
  endif()
  file(READ ${page_dir}/notices.txt text)
  string(APPEND license_text "${rule}${text}")
  list(APPEND license_sources ${page_dir}/notices.txt)
endif()
string(REPLACE "\n" "\r\n" license_text "${license_text}")
file(WRITE ${zip_files}/LICENSE.txt "${license_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_sources})

set(crlf_sources packaging/windows/README.txt:README.txt examples/example.expected:example.expected
    examples/example-faulty.expected:example-faulty.expected examples/example.dump:example.dump
    examples/example-faulty.dump:example-faulty.dump examples/listing.dump:listing.dump
    examples/out-of-step.dump:out-of-step.dump examples/typing-slip.dump:typing-slip.dump)
set(zip_text ${zip_files}/LICENSE.txt)
set(zip_text_sources)
foreach(pair ${crlf_sources})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${zip_files}/${target} "${text}")
  list(APPEND zip_text ${zip_files}/${target})
  list(APPEND zip_text_sources ${PROJECT_SOURCE_DIR}/${source})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zip_text_sources})

find_program(MANDOC mandoc)
if(MANDOC)
  set(manual_html)
  foreach(page ${manual_pages})
    add_custom_command(OUTPUT ${zip_files}/${page}.html
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DPAGE=${PROJECT_BINARY_DIR}/doc/${page}.1
        -DSTYLE=${PROJECT_SOURCE_DIR}/packaging/manual.css -DOUTPUT=${zip_files}/${page}.html
        -P ${PROJECT_SOURCE_DIR}/cmake/manual-html.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page}.1 ${PROJECT_SOURCE_DIR}/packaging/manual.css
        ${PROJECT_SOURCE_DIR}/cmake/manual-html.cmake VERBATIM)
    list(APPEND manual_html ${zip_files}/${page}.html)
  endforeach()
  add_custom_target(manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION . COMPONENT program)
else()
  message(WARNING "mandoc not found (Debian: mandoc): the zip is made without the HTML manual pages")
endif()

install(TARGETS dumpcheck dumpcheck-explain RUNTIME DESTINATION . COMPONENT program)
if(DUMPCHECK_PAGE)
  install(FILES ${DUMPCHECK_PAGE} DESTINATION . RENAME dumpcheck-page.html COMPONENT program)
endif()
install(FILES ${zip_text} DESTINATION . COMPONENT program)
