# A manual page in HTML with its own style sheet inside, so that the one file
# reads well wherever it is opened.
# cmake -DMANDOC=... -DPAGE=x.1 -DSTYLE=manual.css -DOUTPUT=x.html -P manual-html.cmake
execute_process(COMMAND ${MANDOC} -T html ${PAGE} OUTPUT_VARIABLE html RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc failed on ${PAGE}")
endif()
file(READ ${STYLE} style)
string(FIND "${html}" "</head>" head_end)
if(head_end LESS 0)
  message(FATAL_ERROR "mandoc's HTML for ${PAGE} has no </head>")
endif()
string(SUBSTRING "${html}" 0 ${head_end} head)
string(SUBSTRING "${html}" ${head_end} -1 rest)
file(WRITE ${OUTPUT} "${head}  <style>\n${style}  </style>\n${rest}")
