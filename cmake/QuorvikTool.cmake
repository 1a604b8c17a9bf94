# quorvik_add_tool(NAME [IMAGE_STREAM file] [DOMAIN_KEY_FILE path])
# Builds a `quorvik` executable. The tool reads no configuration at run time, so what differs
# between builds (the code block it carries, where its domain access key lives) is fixed here.
include(DomainKeyFile)

function(quorvik_add_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "IMAGE_STREAM;DOMAIN_KEY_FILE" "")
  add_executable(${name} ${PROJECT_SOURCE_DIR}/run/main.cpp)
  target_link_libraries(${name} PRIVATE quorvik_driver quorvik_process_end quorvik_console_key
                                        quorvik_clock quorvik_local_server)
  if(NOT ARG_DOMAIN_KEY_FILE)
    set(ARG_DOMAIN_KEY_FILE ${QUORVIK_DOMAIN_KEY_FILE})
  endif()
  quorvik_domain_key_file(${name} "${ARG_DOMAIN_KEY_FILE}")
endfunction()
