# Pages are linked as shared libraries (libX.js and libX.wasm).
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS TRUE)
