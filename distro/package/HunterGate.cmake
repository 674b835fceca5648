# Package gate of generated projects: loads the package recipes shipped at HUNTER_ROOT.
# URL and SHA1 are accepted for compatibility; the recipes always come from HUNTER_ROOT.
macro(HunterGate)
  if(NOT EXISTS "${HUNTER_ROOT}/cmake/Hunter.cmake")
    message(FATAL_ERROR
      "HunterGate: no package recipes at \"${HUNTER_ROOT}/cmake/Hunter.cmake\". "
      "Set HUNTER_ROOT to the distribution's \"hunter\" tool directory (install it with --distro-install all).")
  endif()
  include("${HUNTER_ROOT}/cmake/Hunter.cmake")
endmacro()
