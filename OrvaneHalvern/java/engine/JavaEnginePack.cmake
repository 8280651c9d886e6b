# cmake -P: compiles the engine against Procyon, unpacks Procyon's classes beside
# it and packs one JAR with a fixed date, so the same inputs give the same bytes.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/classes)
string(REPLACE ";" ":" classpath "${LIBRARIES}")
execute_process(COMMAND ${JAVAC} --release 17 -nowarn -encoding UTF-8 -cp ${classpath} -d ${WORK}/classes ${SOURCE}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "javac failed on ${SOURCE}")
endif()
foreach(library ${LIBRARIES})
  execute_process(COMMAND ${JAR} --extract --file ${library} WORKING_DIRECTORY ${WORK}/classes RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "jar could not unpack ${library}")
  endif()
endforeach()
# The libraries' own manifests and signatures do not belong to the packed JAR.
file(REMOVE_RECURSE ${WORK}/classes/META-INF)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${JAR} --create --date=2025-01-01T00:00:02Z --file ${OUTPUT}
  --main-class JavaDecompilerEngine -C ${WORK}/classes .
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "jar could not pack ${OUTPUT}")
endif()
