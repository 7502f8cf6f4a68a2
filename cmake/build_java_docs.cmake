# Packs the binding's Java sources into SOURCES_JAR and their Javadoc into
# JAVADOC_JAR, for IDEs and readers of the jar. Run with cmake -P, since the
# generated sources are only known after generation.
#
#   -DJAVADOC=<javadoc> -DJAR=<jar> -DSOURCES=<root of the Java sources>
#   -DDOCS=<work folder> -DSOURCES_JAR=<jar> -DJAVADOC_JAR=<jar>
#   -DEXCLUDE=<file names whose classes get no page>
#
# The glue class's native methods are the binding's own business, so the
# pages leave it out (EXCLUDE); the sources jar holds every file. Comments
# that are missing are not reported: the generated plumbing (getCPtr,
# delete, the containers' members) has none.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources ${SOURCES}/*.java)
if(NOT sources)
  message(FATAL_ERROR "no Java sources below ${SOURCES}")
endif()
set(documented)
foreach(source ${sources})
  get_filename_component(name ${source} NAME)
  if(NOT name IN_LIST EXCLUDE)
    list(APPEND documented ${source})
  endif()
endforeach()

file(REMOVE_RECURSE ${DOCS})
file(MAKE_DIRECTORY ${DOCS}/api)
list(JOIN documented "\n" source_list)
file(WRITE ${DOCS}/sources.txt "${source_list}\n")
execute_process(
  COMMAND ${JAVADOC} -quiet -encoding UTF-8 -charset UTF-8 -docencoding UTF-8 -public
    -Xdoclint:all,-missing -sourcepath ${SOURCES} -d ${DOCS}/api @${DOCS}/sources.txt
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${JAR} cf ${JAVADOC_JAR} -C ${DOCS}/api . COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${JAR} cf ${SOURCES_JAR} -C ${SOURCES} . COMMAND_ERROR_IS_FATAL ANY)
