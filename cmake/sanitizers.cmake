# Sanitizer builds of the C++ tests: `make test` configures a second and a third build folder with
# VELQ_SANITIZE=address,undefined and VELQ_SANITIZE=thread. Any report ends the test program with an
# error (no recovery), so a finding fails the run instead of scrolling past in the log.
set(VELQ_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
if(VELQ_SANITIZE)
  add_compile_options(-fsanitize=${VELQ_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VELQ_SANITIZE})
endif()
