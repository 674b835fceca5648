#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qeb/fusion_members.hpp"
#include "web/github_roots.hpp"
#include "web/github_types.hpp"

// The program release named in environment descriptions for remote builds: its tag and the SHA-1 of the release
// asset of the build machine's platform, cached per tag in the tool home.
namespace kuzo {
extern const std::vector<std::string> available_platforms;
// Target-name prefix to the platform of the machine that builds it.
extern const std::map<std::string, std::string> relationship_between_target_platform_host;
}  // namespace kuzo

namespace lacuret {
struct release_info_platform_t {
  std::string hash_from_release;
  std::string version_from_release;
};

struct release_info_t {
  std::string platform;
  release_info_platform_t release_info;
};

// Replaces the placeholders of the program's own release in text for target, with the user's public GitHub
// credential when the vault has one.
void expand_current_release_info_in_packer_file(std::string& text, const std::string& target,
                                                const std::string& api_root = github_api_url);

// The release information of target's platform for tag: from the cache, else from the release repository (the
// latest release stands in for a tag it cannot give, and is then not cached). Empty texts for a target of
// no known platform.
release_info_platform_t get_info_from_release(const std::string& target, const std::string& tag,
                                              const std::optional<gh::auth>& credentials,
                                              const std::string& api_root = github_api_url);

void expand_release_infos_in_packer(std::string& text, const release_info_platform_t& info);

// The cached list of tag; nothing when the file is missing or not JSON (said on the debug stream). A JSON text
// that does not map raises the mapping error.
std::optional<std::vector<release_info_t>> get_release_info_from_file(const std::string& tag);

// The release of tag, or the latest release when that lookup fails; stood_in (when given) tells which.
gh::releases::release_t get_kuzo_release_by_tag(const std::string& tag, const std::optional<gh::auth>& credentials,
                                                const std::string& api_root = github_api_url,
                                                bool* stood_in = nullptr);

std::vector<release_info_t> to_release_info_t(const gh::releases::release_t& release);
void store_release_info(const std::vector<release_info_t>& list, const std::string& tag);
release_info_platform_t get_info_from_platform(const std::string& target, const std::string& tag,
                                               const std::vector<release_info_t>& list);
std::filesystem::path get_release_info_file(const std::string& tag);
// The lower-case SHA-1 that the release notes give for the first asset whose name holds platform; empty without.
std::string get_assset_sha_from_release(const gh::releases::release_t& release, const std::string& platform);
std::string get_kuzo_host_platform_for_target(const std::string& target);
}  // namespace lacuret

BOOST_FUSION_ADAPT_STRUCT(lacuret::release_info_platform_t, hash_from_release, version_from_release)
BOOST_FUSION_ADAPT_STRUCT(lacuret::release_info_t, platform, release_info)
