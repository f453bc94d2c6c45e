# Common settings of every target of our own code.
# lumora_configure_target(<target> [LAYER <name>]): with a layer, the target's
# files see only the folders of that layer's include tree (see
# lumora_layer_tree), so that an include of a higher layer's header does not
# compile; without one, the whole source tree.
function(lumora_configure_target target)
    cmake_parse_arguments(T "" "LAYER" "" ${ARGN})
    if(T_LAYER)
        target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/layers/${T_LAYER})
    else()
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_compile_definitions(${target} PUBLIC
        QT_NO_CAST_TO_ASCII
        QT_USE_QSTRINGBUILDER
        QT_DEPRECATED_WARNINGS
        LUMORA_VERSION_TEXT="${PROJECT_VERSION}"
        LUMORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
        LUMORA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
        LUMORA_VERSION_PATCH=${PROJECT_VERSION_PATCH}
        LUMORA_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
endfunction()

# Qt's test module defines QT_TESTCASE_BUILDDIR, the build folder's absolute
# path, in every file of a target that links it, for QFINDTESTDATA, which no
# test of ours uses: that path in the command line of half the suite's files
# would keep ccache from sharing their objects between two checkouts (see
# scripts/build).
get_target_property(testDefinitions Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
if(testDefinitions)
    list(FILTER testDefinitions EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
    set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${testDefinitions}")
endif()

# In a GCC AddressSanitizer build every program and library of ours carries
# tests/support/ubsanreports.cpp, which sends UndefinedBehaviorSanitizer's
# reports to the log_path of its options (GCC's runtime of it writes them to
# standard error otherwise, whatever its options say): a test's report folder
# then holds them, from every program it starts, as it holds
# AddressSanitizer's. Compiled here, without a sanitizer; the object's name
# follows its source, so that a change relinks everything.
if(LUMORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(source "${PROJECT_SOURCE_DIR}/tests/support/ubsanreports.cpp")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(SHA1 "${source}" hash)
    string(SUBSTRING "${hash}" 0 12 hash)
    set(object "${CMAKE_BINARY_DIR}/sanitizer/ubsanreports-${hash}.o")
    if(NOT EXISTS "${object}")
        file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/sanitizer")
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -std=c++17 -O2 -fPIC -Wall -Wextra -c "${source}" -o "${object}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "tests/support/ubsanreports.cpp does not compile")
        endif()
    endif()
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${object}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${object}")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${object}")
endif()

# lumora_add_program_version(<target>): the program file carries the project's
# version record, which file-version look-ups read from the program itself.
function(lumora_add_program_version target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:lumora_programversion>)
endfunction()

# lumora_see_qt_handovers(<program>): in a ThreadSanitizer build the program
# carries tests/support's definitions that show ThreadSanitizer Qt's mutexes,
# wait conditions and event hand-overs, so that a whole program a test starts
# is judged as the test itself is. Nothing in other builds.
function(lumora_see_qt_handovers target)
    if(LUMORA_TSAN)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:lumora_tsanqtsync>)
        target_link_libraries(${target} PRIVATE Qt5::Core)
    endif()
endfunction()

# A link feature that keeps a library among a program's needed libraries even
# when the program itself calls none of its functions. Only that library: the
# others stay linked as needed, so that a library whose headers alone are used
# (QtMultimedia's, for its player states) is not loaded at every start.
set(CMAKE_LINK_LIBRARY_USING_LUMORA_KEEP "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_LUMORA_KEEP_SUPPORTED TRUE)

# lumora_link_crash_guard(<program>): the platform library is among the
# program's own libraries, ahead of the C library, so that its sigaction and
# signal are the ones every library of the process calls: the crash guard keeps
# other libraries from replacing the crash handlers.
function(lumora_link_crash_guard target)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:LUMORA_KEEP,lumora_platform_os>")
    # The library also comes in through the program's other libraries, without
    # the feature.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_lumora_platform_os LUMORA_KEEP)
endfunction()

# lumora_add_test(<name> SOURCES ... [LIBS ...] [FIXTURES <dir>] [HELPERS <DEFINE>=<target> ...]
#                 [TIMEOUT <seconds>] [XVFB] [XVFB_SCREEN <WxHxD>] [OWN_PROCESSES] [ARGS <argument>...])
# One QtTest executable registered with CTest. Every test runs on the offscreen
# platform with HOME and XDG folders of its own under the build tree, so that it
# never reads or writes the developer's real settings. FIXTURES defines
# LUMORA_TEST_FIXTURES (absolute path); each HELPERS entry defines <DEFINE> as
# the path of a program the test drives. XVFB runs the test on an X display of
# its own (tests/support/with-xvfb), on a 1920x1080x24 screen unless
# XVFB_SCREEN names another size. OWN_PROCESSES
# runs the test in a process namespace of its own, where looking processes up
# by name finds only the test's own: for behaviour that ends processes by name.
# ARGS go to the test program (QtTest's options, such as -maxwarnings for a test
# whose code under test logs thousands of lines before a failure's own).
function(lumora_add_test name)
    cmake_parse_arguments(T "XVFB;OWN_PROCESSES" "FIXTURES;TIMEOUT;XVFB_SCREEN" "SOURCES;LIBS;HELPERS;ARGS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    lumora_configure_target(${name})
    target_link_libraries(${name} PRIVATE lumora_testsupport Qt5::Test ${T_LIBS})
    lumora_add_program_version(${name})
    lumora_see_qt_handovers(${name})
    if(T_FIXTURES)
        get_filename_component(fixtures "${T_FIXTURES}" ABSOLUTE)
        target_compile_definitions(${name} PRIVATE LUMORA_TEST_FIXTURES="${fixtures}")
    endif()
    foreach(helper IN LISTS T_HELPERS)
        string(REPLACE "=" ";" parts "${helper}")
        list(GET parts 0 define)
        list(GET parts 1 helperTarget)
        target_compile_definitions(${name} PRIVATE ${define}="$<TARGET_FILE:${helperTarget}>")
        add_dependencies(${name} ${helperTarget})
    endforeach()
    if(T_XVFB_SCREEN)
        set(T_XVFB ON)
    endif()
    set(runArgs)
    if(T_XVFB)
        set(runArgs XVFB_SCREEN "${T_XVFB_SCREEN}")
    endif()
    if(T_OWN_PROCESSES)
        list(APPEND runArgs OWN_PROCESSES)
    endif()
    if(T_ARGS)
        list(APPEND runArgs ARGS ${T_ARGS})
    endif()
    lumora_add_test_run(${name} ${name} TIMEOUT "${T_TIMEOUT}" ${runArgs})
endfunction()

# lumora_add_test_run(<name> <test target> [TIMEOUT <seconds>] [XVFB_SCREEN <WxHxD>] [OWN_PROCESSES]
#                     [ARGS <argument>...])
# Registers one more CTest run of a test executable, with its own HOME and XDG
# folders; with XVFB_SCREEN (empty for the 1920x1080x24 default) it runs on an
# X display of its own with a screen of that size, for behaviour at screen-size
# boundaries.
function(lumora_add_test_run name target)
    cmake_parse_arguments(R "OWN_PROCESSES" "TIMEOUT;XVFB_SCREEN" "ARGS" ${ARGN})
    set(xvfb OFF)
    if(DEFINED R_XVFB_SCREEN OR "XVFB_SCREEN" IN_LIST ARGN)
        set(xvfb ON)
    endif()
    if(NOT R_XVFB_SCREEN)
        set(R_XVFB_SCREEN "1920x1080x24")
    endif()
    if(NOT R_TIMEOUT)
        set(R_TIMEOUT 120)
    endif()
    # Every program of a sanitizer build runs several times slower, the many
    # short-lived children some tests start above all; the safety net widens
    # with it.
    if(LUMORA_SANITIZE)
        math(EXPR R_TIMEOUT "${R_TIMEOUT} * 3")
    elseif(LUMORA_TSAN)
        math(EXPR R_TIMEOUT "${R_TIMEOUT} * 5")
    endif()
    set(envRoot "${CMAKE_BINARY_DIR}/testenv/${name}")
    foreach(dir home config data cache runtime)
        file(MAKE_DIRECTORY "${envRoot}/${dir}")
    endforeach()
    # Qt insists on a private runtime folder.
    file(CHMOD "${envRoot}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(program $<TARGET_FILE:${target}>)
    if(R_OWN_PROCESSES)
        # Processes of the same account elsewhere on the machine (another test
        # run, a developer's client) stay out of sight; needs no root.
        set(program unshare --user --map-root-user --pid --fork --mount-proc ${program})
    endif()
    if(xvfb)
        set(program ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb ${R_XVFB_SCREEN} ${program})
    endif()
    if(LUMORA_SANITIZE OR LUMORA_TSAN)
        # The test's programs write their sanitizer reports here; leak-check
        # judges them once the test ends (a leak that outside libraries made
        # on their own does not fail it, a leak of our code and any other
        # report do). In every sanitizer build it also fails a test whose
        # program never reached its tests (a runtime that died in its own
        # start-up check ends with the options' exit code, 0 under ASan).
        set(program ${PROJECT_SOURCE_DIR}/tests/support/leak-check --qtest ${CMAKE_BINARY_DIR} ${envRoot}/sanitizer
            ${program})
    endif()
    # Outermost: a time-out kills the test's process tree, and the programs it
    # started detached (the recorder stand-ins) are not in that tree.
    set(program $<TARGET_FILE:lumora_runguard> ${program})
    add_test(NAME ${name} COMMAND ${program} ${R_ARGS})
    set(env
        "LANG=C.UTF-8"
        "HOME=${envRoot}/home"
        "XDG_CONFIG_HOME=${envRoot}/config"
        "XDG_DATA_HOME=${envRoot}/data"
        "XDG_CACHE_HOME=${envRoot}/cache"
        "XDG_RUNTIME_DIR=${envRoot}/runtime"
        "TMPDIR=${envRoot}/home")
    # The web views of a test's programs (the test itself, a member helper)
    # hand their pictures to the build's picture program; a client copied
    # into an application folder of its own finds it there where the test
    # lays it beside it and takes this away.
    if(TARGET LumoraPictures)
        list(APPEND env "LUMORA_PICTURE_PROGRAM=$<TARGET_FILE:LumoraPictures>")
    endif()
    # QtTest's own limit on one test function (5 minutes) is the test's limit:
    # Qt 5.15's watchdog keeps a function's deadline when it misses the change
    # to the next function (its thread starved on a loaded machine), so a
    # test of several long functions could be ended within its limit.
    math(EXPR functionTimeoutMs "${R_TIMEOUT} * 1000")
    list(APPEND env "QTEST_FUNCTION_TIMEOUT=${functionTimeoutMs}")
    # A sanitizer's report fails the test; the programs a test starts inherit
    # the same options. Under ASan every report, UBSan's included, goes to the
    # test's report folder with frames that name their module, and no report
    # of ASan changes a program's exit status: leak-check (tests/support)
    # fails the test.
    if(LUMORA_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=0:exitcode=0:log_path=${envRoot}/sanitizer/report:stack_trace_format='    #%n %p %F %L <%m>'"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
            # UBSan's reports go to files of their own (ubsan.<pid>): each
            # runtime opens its file afresh, and the leak report at a
            # program's end would empty one they shared. Its first report
            # ends the program (exit status 1); leak-check fails the test on
            # it wherever that program's output went.
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/ubsan.supp:log_path=${envRoot}/sanitizer/ubsan:stack_trace_format='    #%n %p %F %L <%m>'"
            # Mesa's default software renderer (llvmpipe, which libvlc's video
            # output draws through on Xvfb) compiles its shaders with LLVM and
            # registers their unwind tables; ASan's full unwinding on every
            # allocation then enters libgcc's unwinder again under its own
            # lock, and the whole program deadlocks. softpipe compiles nothing.
            "GALLIUM_DRIVER=softpipe")
    endif()
    if(LUMORA_TSAN)
        # Qt's X connection takes each shared-memory image as a descriptor the
        # server sends (libxcb receives it on Qt's reader thread) and closes it
        # from libQt5XcbQpa, whose calls ThreadSanitizer passes over
        # (tests/tsan.supp). It would take the next descriptor of that number
        # our code opens for the stale one and report the open against that
        # receipt. Without shared memory, Qt sends its images over the socket.
        list(APPEND env
            "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
            "QT_XCB_NO_MITSHM=1")
    endif()
    # GStreamer's automatic audio sink falls back to JACK where no sound
    # server or device answers, and JACK keeps one metadata database per
    # account in /dev/shm: a test process killed inside it leaves its lock
    # held, and every later sound of every run of this account waits on it
    # for ever. No test plays to JACK.
    list(APPEND env "GST_PLUGIN_FEATURE_RANK=jackaudiosink:NONE")
    if(xvfb)
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    else()
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${R_TIMEOUT} ENVIRONMENT "${env}")
    get_property(cost GLOBAL PROPERTY LUMORA_TEST_COST_${name})
    if(cost)
        set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
endfunction()

# lumora_add_helper_program(<name> SOURCES ... [LIBS ...]): a small program a
# test drives (named in lumora_add_test's HELPERS), built with our settings.
function(lumora_add_helper_program name)
    cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${H_SOURCES})
    lumora_configure_target(${name})
    if(H_LIBS)
        # A helper over our libraries uses Qt's mutexes as the tests do.
        lumora_see_qt_handovers(${name})
    endif()
    if(H_LIBS)
        target_link_libraries(${name} PRIVATE ${H_LIBS})
    endif()
endfunction()

# lumora_add_bench(<name> SOURCES ... [LIBS ...] [WIDGETS]): a Google Benchmark
# program, run by scripts/bench and never by CTest. WIDGETS runs it in a
# widgets application (offscreen unless a platform is set).
function(lumora_add_bench name)
    cmake_parse_arguments(B "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    lumora_configure_target(${name})
    if(B_WIDGETS)
        target_link_libraries(${name} PRIVATE lumora_benchsupport_widgets ${B_LIBS})
    else()
        target_link_libraries(${name} PRIVATE lumora_benchsupport ${B_LIBS})
    endif()
    add_dependencies(lumora_benchmarks ${name})
endfunction()

# lumora_layer_tree(<name> <folder>...): an include tree holding links to the
# given folders of the source tree only, for the libraries of one layer.
function(lumora_layer_tree name)
    set(tree "${CMAKE_BINARY_DIR}/layers/${name}")
    file(MAKE_DIRECTORY "${tree}")
    foreach(folder IN LISTS ARGN)
        if(NOT IS_SYMLINK "${tree}/${folder}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${tree}/${folder}" SYMBOLIC)
        endif()
    endforeach()
endfunction()

# lumora_layer_library(<target> LAYER <tree> BELOW <target> FOLDERS <folder>...):
# the object library of one layer above the services: its folders' files are
# compiled against the layer's include tree (those folders only, see
# lumora_layer_tree) and, through the library below, the trees of the layers
# under it, so that an include of a higher layer's header does not compile.
# lumora_core carries its code: the client still loads one library.
function(lumora_layer_library target)
    cmake_parse_arguments(L "" "LAYER;BELOW" "FOLDERS" ${ARGN})
    lumora_layer_tree(${L_LAYER} ${L_FOLDERS})
    add_library(${target} OBJECT)
    lumora_configure_target(${target} LAYER ${L_LAYER})
    target_link_libraries(${target} PUBLIC ${L_BELOW} Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Sql
                                           Qt5::Concurrent Qt5::WebKitWidgets libyuv::libyuv)
    # Its meta-object code needs the headers only: it does not wait for the
    # layers below to be compiled, so that the build keeps its jobs busy.
    set_target_properties(${target} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
    target_link_libraries(lumora_core PUBLIC ${target})
    lumora_use_pch(${target})
endfunction()
