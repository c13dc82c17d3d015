# Run by CPack after it made the package: takes /opt out of the package's file list.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/without-shared-folders.py ${package}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not take /opt out of ${package}")
  endif()
endforeach()
