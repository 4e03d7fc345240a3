# The distribution's hardening flags, taken from dpkg-buildflags as Debian builds its own packages:
# stack protector, fortified libc calls, format checks, read-only relocations with immediate
# binding, and position-independent executables. The build type keeps choosing optimisation and
# debug information. Sanitizer builds go without them: the fortified calls get in their way.
option(VELQ_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(VELQ_HARDENING AND NOT VELQ_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?)$")
    set(velq_${kind} ${flags})
  endforeach()
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${velq_CPPFLAGS};${velq_CFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${velq_CPPFLAGS};${velq_CXXFLAGS}>")
  add_link_options(${velq_LDFLAGS})
  message(STATUS "Hardening: ${velq_CPPFLAGS} ${velq_CXXFLAGS} ${velq_LDFLAGS}")
endif()

# The package's programs are stripped (CPACK_STRIP_FILES) as Debian's dh_strip strips them. Set
# here, before the folders that define programs, because each install rule takes the stripping
# program of its target's folder.
set(CMAKE_STRIP ${CMAKE_SOURCE_DIR}/packaging/strip-program)
