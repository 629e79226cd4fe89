# One place for the language level, the warnings and the Qt defines of every target.
add_library(meridex_common INTERFACE)
target_compile_features(meridex_common INTERFACE cxx_std_20)
target_compile_options(meridex_common INTERFACE
    -Wall -Wextra -pedantic-errors -Wcast-qual -Wold-style-cast -Woverloaded-virtual)
if(MERIDEX_WERROR)
    target_compile_options(meridex_common INTERFACE -Werror)
endif()
target_compile_definitions(meridex_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER)
target_include_directories(meridex_common INTERFACE ${PROJECT_SOURCE_DIR})

# A static library made of the sources of the calling folder.
function(meridex_add_library name)
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC meridex_common)
endfunction()

# A QTest program registered with CTest; runs headless and in parallel with the others.
function(meridex_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(test_${name} ${ARG_SOURCES})
    target_link_libraries(test_${name} PRIVATE testsupport Qt6::Test ${ARG_LIBS})
    # Kept out of bin/, which is the program folder.
    set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
    add_test(NAME ${name} COMMAND test_${name})
    # A few times the run on a loaded two-core machine, so a hang costs a minute, not the whole CI run.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MERIDEX_BIN_DIR=${MERIDEX_OUTPUT_DIR};MERIDEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV}")
endfunction()

# A 32-bit Windows program made of C sources, built with the MinGW cross compiler into folder; Wine
# runs it. MERIDEX_WINDOWS_PROGRAMS tells whether the compiler is there.
find_program(MERIDEX_MINGW_CC i686-w64-mingw32-gcc)
if(MERIDEX_MINGW_CC)
    set(MERIDEX_WINDOWS_PROGRAMS ON)
else()
    set(MERIDEX_WINDOWS_PROGRAMS OFF)
    message(WARNING "i686-w64-mingw32-gcc (package gcc-mingw-w64-i686) not found: "
        "the Windows programs for 1C under Wine are not built")
endif()
function(meridex_add_windows_program name folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(sources)
    foreach(source ${ARG_SOURCES})
        list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endforeach()
    set(flags -O2 -s -static-libgcc -std=c11 -Wall -Wextra)
    if(MERIDEX_WERROR)
        list(APPEND flags -Werror)
    endif()
    add_custom_command(OUTPUT ${folder}/${name}.exe
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${MERIDEX_MINGW_CC} ${flags} -o ${folder}/${name}.exe ${sources} ${ARG_LIBS}
        DEPENDS ${sources}
        COMMENT "Building the Windows program ${name}.exe"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${folder}/${name}.exe)
endfunction()
