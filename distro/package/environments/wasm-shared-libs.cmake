# Pages are linked as shared libraries (libX.js and libX.wasm).
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS TRUE)
# em++ links a .js output as a whole module by itself; -shared there is deprecated and only warns.
set(CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS "")
