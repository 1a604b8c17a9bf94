include(EmbedCodeImage)
include(DomainKeyFile)

# quorvik_add_tool(NAME [IMAGE_STREAM file] [DOMAIN_KEY_FILE path])
# Builds a `quorvik` executable. The tool reads no configuration at run time, so what differs
# between builds (the code block it carries, where its domain access key lives) is fixed here.
# Without IMAGE_STREAM the tool carries no code block; without DOMAIN_KEY_FILE it looks for its
# key at QUORVIK_DOMAIN_KEY_FILE.
function(quorvik_add_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "IMAGE_STREAM;DOMAIN_KEY_FILE" "")
  add_executable(${name} ${PROJECT_SOURCE_DIR}/run/main.cpp)
  target_link_libraries(${name} PRIVATE quorvik_driver quorvik_process_end quorvik_console_key
                                        quorvik_clock quorvik_system_journal quorvik_local_server)
  if(ARG_IMAGE_STREAM)
    quorvik_embed_code_image(${name} ${ARG_IMAGE_STREAM})
  endif()
  if(NOT ARG_DOMAIN_KEY_FILE)
    set(ARG_DOMAIN_KEY_FILE ${QUORVIK_DOMAIN_KEY_FILE})
  endif()
  quorvik_domain_key_file(${name} "${ARG_DOMAIN_KEY_FILE}")
endfunction()
