# cmake -DPRESETS=a,b -P build_presets.cmake, from the source folder:
# configures and builds each preset named, in order; fails on the first
# that does not.
string(REPLACE "," ";" presets "${PRESETS}")
if(NOT presets)
  message(FATAL_ERROR "build_presets.cmake: no PRESETS given")
endif()
foreach(preset IN LISTS presets)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake --preset ${preset} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build build/${preset} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake --build build/${preset} failed")
  endif()
endforeach()
