# cmake -P NoPlaceholders.cmake FILE...: fails when a file is missing or holds
# a documentation domain (example.org and the like) where a real address goes.
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
    set(file "${CMAKE_ARGV${i}}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file}: missing")
    endif()
    file(STRINGS "${file}" found REGEX "[Ee][Xx][Aa][Mm][Pp][Ll][Ee]\\.(org|com|net)|\\.example\\.")
    if(found)
        message(FATAL_ERROR "${file}: a placeholder: ${found}")
    endif()
endforeach()
