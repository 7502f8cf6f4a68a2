# Compiles every Java source below SOURCES (plus CLASSPATH, when given) into
# CLASSES and packs them into the jar OUTPUT; JAVAC_OPTIONS (a list) go to
# javac as well. Run with cmake -P, since the
# generated sources are only known after generation.
file(GLOB_RECURSE sources ${SOURCES}/*.java)
if(NOT sources)
  message(FATAL_ERROR "no Java sources below ${SOURCES}")
endif()
file(REMOVE_RECURSE ${CLASSES})
file(MAKE_DIRECTORY ${CLASSES})
list(JOIN sources "\n" source_list)
file(WRITE ${CLASSES}.sources "${source_list}\n")
set(classpath_args)
if(CLASSPATH)
  set(classpath_args -classpath ${CLASSPATH})
endif()
execute_process(
  COMMAND ${JAVAC} -encoding UTF-8 -Xlint:-removal ${JAVAC_OPTIONS} -d ${CLASSES} ${classpath_args} @${CLASSES}.sources
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${JAR} cf ${OUTPUT} -C ${CLASSES} . COMMAND_ERROR_IS_FATAL ANY)
