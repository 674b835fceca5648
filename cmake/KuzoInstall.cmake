# `cmake --install <build> --prefix P [--strip]`: the program in P/bin and, unless a pinned distribution was
# configured, its own distribution in P/share/kuzo/distribution, where the program looks for it relative to its
# executable (distro/bundled_distribution.cpp). The prefix can be moved as a whole.
install(TARGETS kuzo RUNTIME DESTINATION bin)
if(DISTRO_JSON_URL STREQUAL "")
  install(FILES ${KUZO_DISTRIBUTION_FILES} DESTINATION share/kuzo/distribution)
endif()
