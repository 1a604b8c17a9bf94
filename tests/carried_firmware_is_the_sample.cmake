# Fails, saying why and what to do, when the build carries another firmware than the sample.
if(NOT SAMPLE)
  if(NOT BODY)
    set(BODY "the generated sample body")
  endif()
  message(FATAL_ERROR
    "${BUILD} carries firmware release ${RELEASE} for boot code ${MIN_BOOT} (${BODY}), not the"
    " sample the tests need (release 1.7.3 for boot code 4.28, generated). Build a release in a"
    " directory of its own: cmake --preset release -DQUORVIK_FIRMWARE_BODY=... ; give this one"
    " the sample back: cmake -B ${BUILD} -U 'QUORVIK_FIRMWARE_*'")
endif()
