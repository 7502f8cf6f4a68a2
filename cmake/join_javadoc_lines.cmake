# SWIG's Doxygen translation ends every comment line with <br>, so the
# headers' wrapped sentences would keep their line breaks in the Javadoc.
# This joins them again and keeps a blank comment line as a paragraph break.
# Run with cmake -P -DFOLDER=<folder of the generated Java sources>.
file(GLOB sources ${FOLDER}/*.java)
foreach(source ${sources})
  file(READ ${source} text)
  string(FIND "${text}" "<br>" found)
  if(found EQUAL -1)
    continue()
  endif()
  string(REGEX REPLACE "\n( *)\\* <br>\n" "\n\\1* <p>\n" text "${text}")
  string(REPLACE "<br>\n" "\n" text "${text}")
  file(WRITE ${source} "${text}")
endforeach()
