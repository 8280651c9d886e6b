# The decompiler engine: our small front end over Procyon's library, packed with
# Procyon's classes into one self-contained JAR, so the digest built into the app
# covers everything that runs. The digest is taken after the JAR is made, by the
# same build, and written into a generated header.
find_program(HALVERN_JAVAC javac)
find_program(HALVERN_JAR jar)
set(HALVERN_PROCYON_JARS /usr/share/java/procyon-core.jar /usr/share/java/procyon-compilertools.jar)
foreach(needed ${HALVERN_JAVAC} ${HALVERN_JAR} ${HALVERN_PROCYON_JARS})
  if(NOT needed OR NOT EXISTS ${needed})
    message(FATAL_ERROR "The Java decompiler engine needs javac and jar (default-jdk-headless) and "
      "/usr/share/java/procyon-core.jar and procyon-compilertools.jar (procyon-decompiler); "
      "missing: ${needed}. Run scripts/install-deps.")
  endif()
endforeach()

set(HALVERN_ENGINE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/JavaDecompilerEngine.java)
set(HALVERN_ENGINE_JAR ${CMAKE_BINARY_DIR}/bin/resources/java-decompiler.jar)
set(HALVERN_ENGINE_WORK ${CMAKE_BINARY_DIR}/java-engine)
set(HALVERN_ENGINE_HEADER ${CMAKE_BINARY_DIR}/generated/java/JavaDecompilerDigest.h)

add_custom_command(
  OUTPUT ${HALVERN_ENGINE_JAR}
  COMMAND ${CMAKE_COMMAND}
    -DJAVAC=${HALVERN_JAVAC} -DJAR=${HALVERN_JAR}
    "-DLIBRARIES=${HALVERN_PROCYON_JARS}"
    -DSOURCE=${HALVERN_ENGINE_SOURCE} -DWORK=${HALVERN_ENGINE_WORK} -DOUTPUT=${HALVERN_ENGINE_JAR}
    -P ${CMAKE_CURRENT_LIST_DIR}/JavaEnginePack.cmake
  DEPENDS ${HALVERN_ENGINE_SOURCE} ${CMAKE_CURRENT_LIST_DIR}/JavaEnginePack.cmake ${HALVERN_PROCYON_JARS}
  COMMENT "Packing the Java decompiler engine"
  VERBATIM)

add_custom_command(
  OUTPUT ${HALVERN_ENGINE_HEADER}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${HALVERN_ENGINE_JAR} -DOUTPUT=${HALVERN_ENGINE_HEADER}
    -P ${CMAKE_CURRENT_LIST_DIR}/JavaEngineDigest.cmake
  DEPENDS ${HALVERN_ENGINE_JAR} ${CMAKE_CURRENT_LIST_DIR}/JavaEngineDigest.cmake
  COMMENT "Writing the Java decompiler engine's digest"
  VERBATIM)

add_custom_target(halvern_java_engine DEPENDS ${HALVERN_ENGINE_JAR} ${HALVERN_ENGINE_HEADER})
add_dependencies(halvern_java halvern_java_engine)
target_include_directories(halvern_java PRIVATE ${CMAKE_BINARY_DIR}/generated)
install(FILES ${HALVERN_ENGINE_JAR} DESTINATION share/orvane-halvern)
