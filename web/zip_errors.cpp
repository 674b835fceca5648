/*
 * Turns the zip API's negative error codes into fixed texts by their position in a table.
 */
#include "web/zip_archive.hpp"

const char* zip_strerror(int errnum) {
  // The order is the mapping: code -n has the n-th text, so a new text may only be added at the
  // end, together with the lower bound below.
  static const char* const texts[] = {
      "not initialized",
      "invalid entry name",
      "entry not found",
      "invalid zip mode",
      "invalid compression level",
      "no zip 64 support",
      "memset error",
      "cannot write data to entry",
      "cannot initialize tdefl compressor",
      "invalid index",
      "header not found",
      "cannot flush tdefl buffer",
      "cannot write entry header",
      "cannot create entry header",
      "cannot write to central dir",
      "cannot open file",
      "invalid entry type",
      "extracting data using no memory allocation",
      "file not found",
      "no permission",
      "out of memory",
      "invalid zip archive name",
      "make dir error",
      "symlink error",
      "close archive error",
      "capacity size too small",
      "fseek error",
      "fread error",
      "fwrite error",
  };
  // Keeps the index within the table: -1 reads texts[0], -29 reads texts[28].
  if (errnum > -1 || errnum < -29) return nullptr;
  return texts[-errnum - 1];
}
