# Configures, builds and installs the program into PREFIX, afresh each run.
function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGV}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_INSTALL_PREFIX=${PREFIX}
    -DPATAPATA_SANITIZE=${SANITIZE}
    -DPATAPATA_BENCH=OFF
    -DPATAPATA_INSTALL_TEST=OFF)
run(${CMAKE_COMMAND} --build ${BUILD} -j 4 --target patapata-note patapata_install_files)
file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD})
