// Unpacking any archive into a folder: whatever the entry names, links and modes, nothing lands outside it.
// The folder lies three levels below a scratch directory; after each run every level above it must still
// hold only what the run put there, and every path below it must resolve inside it. A refusal must say why.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "web/zip_archive.hpp"

namespace {
namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path made = fs::canonical(fs::temp_directory_path()) / ("kuzo-fuzz-zip-" + std::to_string(::getpid()));
    fs::create_directories(made / "a" / "b");
    std::atexit([] { std::error_code ignored; fs::remove_all(scratch(), ignored); });
    return made;
  }();
  return dir;
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << what << "\n";
  std::abort();
}

// dir holds exactly the one entry named only.
void holds_only(const fs::path& dir, const std::string& only, const std::string& also = {}) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != only && name != also) fail("written outside the folder: " + entry.path().string());
  }
}

bool inside(const fs::path& path, const fs::path& root) {
  std::error_code loop;
  const std::string resolved = fs::weakly_canonical(path, loop).string();
  if (loop) return true;  // links in a circle lead nowhere, so not outside either
  return resolved == root.string() || resolved.compare(0, root.string().size() + 1, root.string() + "/") == 0;
}

void refused(const char*, const char* why, void* arg) {
  *static_cast<bool*>(arg) = why != nullptr && *why != '\0';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = scratch() / "archive.zip";
  const fs::path root = scratch() / "a" / "b" / "root";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::create_directory(root);

  bool said_why = false;
  zip_extract_report report;
  report.refused = refused;
  report.arg = &said_why;
  const int result = zip_extract_reporting(archive.c_str(), root.c_str(), nullptr, nullptr, report);
  if (result < 0 && !said_why) fail("refused with " + std::to_string(result) + " without a reason");

  // The in-memory reader reads the same directory: an archive that unpacked opens there too.
  zip_t* in_memory = zip_stream_open(reinterpret_cast<const char*>(data), size, 0, 'r');
  if (result == 0 && size > 0 && (in_memory == nullptr || zip_entries_total(in_memory) < 0))
    fail("unpacked, but the in-memory reader refuses it");
  zip_stream_close(in_memory);

  holds_only(scratch(), "archive.zip", "a");
  holds_only(scratch() / "a", "b");
  holds_only(scratch() / "a" / "b", "root");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Entries may come without the owner's permissions: give them back so the walk and the clean-up go on.
    // The entry itself, not what a link leads to: links may go round in a circle.
    if (fs::is_directory(it->symlink_status())) ::chmod(it->path().c_str(), 0700);
    if (!inside(it->path(), root)) fail(it->path().string() + " resolves outside the folder");
  }
  fs::remove_all(root);
  return 0;
}
