/*
 * Builds GitHub REST addresses, fetches them and passes the mapped answer to a callback. The
 * public functions differ in path, answer type and retry count; each goes through call, which uses
 * fetch for the request and the JSON reader for the body. Nothing is kept between calls, and
 * exceptions from the request, the mapping or the callback reach the caller.
 */
#include "web/github.hpp"

#include <stdexcept>

#include "qeb/json.hpp"
#include "qeb/machine_error.hpp"
#include "web/http.hpp"

namespace gh {
namespace {
// Owner and repo are encoded one by one, so the slashes joining them stay separators.
std::string repo_url(const std::string& api_root, const std::string& owner, const std::string& repo) {
  return api_root + "/repos/" + detail::encode_path_part(owner) + "/" + detail::encode_path_part(repo);
}

// One GET; transport errors are retried while retries remain. Returns the answer only when it is a 200.
zzqt::Response fetch(const std::string& url, const std::optional<auth>& credentials, int retries) {
  while (true) {
    // Declared inside the loop so that a retry starts with no trace of the failed answer.
    zzqt::Response response;
    // Fills the local response by reference; the checks below need it to have run when GET
    // returns.
    auto handler = zzqt::on_response = [&response](zzqt::Response&& r) { response = std::move(r); };
    if (credentials)
      zzqt::GET(url, zzqt::Authentication(credentials->user, credentials->token), handler);
    else
      zzqt::GET(url, handler);
    // Only transport errors come back here; a 404, for example, raises on the first answer even
    // with retries left.
    if (response.error && retries > 0) {
      --retries;
      continue;
    }
    // A host that cannot be reached or refuses the request is the network's trouble: the text names the address.
    if (response.error || response.status_code != 200)
      throw qeb::machine_error("err : " + zzqt::to_string(response.error) +
                               "status: " + std::to_string(response.status_code) + " accessing : " + url);
    return response;
  }
}

// Answer is deduced from the callback's parameter, so the callback type alone selects the record
// the JSON is mapped to. The callback is an lvalue reference because the callers' named rvalue
// parameters are lvalues.
template <class Answer>
void call(const std::string& url, const std::optional<auth>& credentials, std::function<void(Answer)>& callback,
          int retries = 0) {
  const zzqt::Response response = fetch(url, credentials, retries);
  callback(qeb::json::read_given<Answer>(response.text, "Unreadable answer from " + url));
}
}  // namespace

void repos_get(std::string owner, std::string repo, std::function<void(repos::repository_t)>&& callback,
               std::optional<auth> credentials, const std::string& api_root) {
  call(repo_url(api_root, owner, repo), credentials, callback);
}

void get_refs(std::string owner, std::string repo, filter_refs filter,
              std::function<void(std::vector<git_data::ref_t>)>&& callback, std::optional<auth> credentials,
              const std::string& api_root) {
  // With filter_refs::all neither suffix is added and the address ends in "/git/refs/", which asks
  // for every kind of ref.
  std::string url = repo_url(api_root, owner, repo) + "/git/refs/";
  if (filter == filter_refs::tags) url += "tags";
  if (filter == filter_refs::heads) url += "heads";
  call(url, credentials, callback);
}

void get_ref(std::string owner, std::string repo, std::string reference,
             std::function<void(git_data::ref_t)>&& callback, std::optional<auth> credentials,
             const std::string& api_root) {
  call(repo_url(api_root, owner, repo) + "/git/refs/" + detail::encode_path_part(reference, true), credentials,
       callback);
}

void get_latest_release(std::string owner, std::string repo, std::function<void(releases::release_t)>&& callback,
                        std::optional<auth> credentials, const std::string& api_root) {
  call(repo_url(api_root, owner, repo) + "/releases/latest", credentials, callback);
}

void get_release_by_tag(std::string owner, std::string repo, std::string tag,
                        std::function<void(releases::release_t)>&& callback, std::optional<auth> credentials,
                        const std::string& api_root) {
  // The 5 allows five repeats after the first request; the other calls keep the default of 0 and
  // raise on the first transport error.
  call(repo_url(api_root, owner, repo) + "/releases/tags/" + detail::encode_path_part(tag), credentials, callback, 5);
}
}  // namespace gh
