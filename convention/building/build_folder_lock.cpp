#include "convention/building/build_folder_lock.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/base/build_tree.hpp"
#include "convention/base/cmake_text.hpp"
#include "qeb/leftover_temporaries.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
qeb::file_lock hold_build_folder(const std::filesystem::path& project, const std::string& target, bool remote,
                                 const std::string& shown_name) {
  // Creating the lock's folder would otherwise fail with a less helpful error.
  is_there_file_with_the_same_name_as_build_folder(project);
  const auto folder = get_target_dir(project, target, remote);
  qeb::file_lock held(qeb::lock_file_beside(folder), [&] {
    log::info() << "Waiting for another kuzo to finish building " << quoted_path(shown_name) << " for " << target
                << std::endl;
  });
  // What a kuzo killed while writing one of its files left there: no other kuzo writes in the folder now. Below the
  // top of the sysroot lies what dependencies installed, never a file of kuzo's.
  qeb::file::remove_leftover_temporaries(folder, {"sysroot"});
  return held;
}
}  // namespace lacuret
