/*
 * Declares the asynchronous client for the accounts service, where each operation starts one HTTP
 * request and hands back a pplx task for its result. The signatures show what is needed: ids used
 * in a path are shared string pointers that must not be null, and whatever may be left out is a
 * boost::optional. Failures that happen while the task runs appear when the caller calls get() or
 * wait() or attaches a task-based continuation, so callers have to handle both those and
 * exceptions from the call itself.
 */
#pragma once
#include <boost/optional.hpp>
#include <pplx/pplxtasks.h>

#include <memory>
#include <string>
#include <vector>

#include "api/accounts/ApiClient.hpp"
#include "api/accounts/Inline_object.hpp"
#include "api/accounts/Inline_object_1.hpp"
#include "api/accounts/Inline_object_2.hpp"
#include "api/accounts/Inline_object_3.hpp"
#include "api/accounts/Inline_object_4.hpp"
#include "api/accounts/Inline_object_5.hpp"
#include "api/accounts/Inline_object_6.hpp"
#include "api/accounts/Inline_object_7.hpp"
#include "api/accounts/Inline_response_200.hpp"
#include "api/accounts/Inline_response_200_1.hpp"
#include "api/accounts/Inline_response_200_10.hpp"
#include "api/accounts/Inline_response_200_11.hpp"
#include "api/accounts/Inline_response_200_12.hpp"
#include "api/accounts/Inline_response_200_13.hpp"
#include "api/accounts/Inline_response_200_14.hpp"
#include "api/accounts/Inline_response_200_15.hpp"
#include "api/accounts/Inline_response_200_16.hpp"
#include "api/accounts/Inline_response_200_2.hpp"
#include "api/accounts/Inline_response_200_3.hpp"
#include "api/accounts/Inline_response_200_4.hpp"
#include "api/accounts/Inline_response_200_5.hpp"
#include "api/accounts/Inline_response_200_6.hpp"
#include "api/accounts/Inline_response_200_7.hpp"
#include "api/accounts/Inline_response_200_8.hpp"
#include "api/accounts/Inline_response_200_9.hpp"
#include "api/accounts/Object.hpp"

namespace kuzo::accounts {
// The operations of the accounts service. Each returns its task at once; refusals of missing required
// parameters and of unusable paths are thrown by the call itself.
class DefaultApi {
 public:
  // Explicit, so a client pointer does not silently turn into a DefaultApi.
  explicit DefaultApi(std::shared_ptr<const ApiClient> apiClient);
  // Virtual so that a subclass can be deleted through a DefaultApi pointer. The operations are not
  // virtual and cannot be overridden that way.
  virtual ~DefaultApi();

  // Sign-in, device pairing and tokens.
  pplx::task<std::shared_ptr<Inline_response_200_1>> getAuthSigninMethods() const;
  pplx::task<std::shared_ptr<std::string>> getAccountsAuthGithubStart() const;
  // The code is sent as a query value, and its result groups the user with two authentication
  // parts.
  pplx::task<std::shared_ptr<Inline_response_200>> getAccountsAuthGithubValidate(std::string code) const;
  // Both parameters are strings, so swapped arguments still compile; the refresh token comes
  // first.
  pplx::task<std::shared_ptr<Inline_response_200_2>> getRefresh(std::string refresh, std::string accesstoken) const;
  // Passing boost::none is allowed; the request then goes out without caller data.
  pplx::task<std::shared_ptr<Inline_response_200_3>> postTokenExchangePoint(
      boost::optional<std::shared_ptr<Inline_object>> inlineObject) const;
  pplx::task<std::shared_ptr<Inline_response_200_4>> getTokenExchangePoint(std::shared_ptr<std::string> uuid) const;
  pplx::task<std::shared_ptr<std::string>> postTokenExchangePointAuthorize(
      std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_1>> inlineObject1) const;
  pplx::task<std::vector<std::shared_ptr<Inline_response_200_7>>> getAccountsRefreshTokens() const;
  // Each argument left as boost::none is omitted from the query, whereas a set value is sent even
  // if it is empty or 0.
  pplx::task<std::shared_ptr<Inline_response_200_8>> getAccountsRefreshTokensNew(
      boost::optional<std::string> label, boost::optional<int> validityInDays) const;
  pplx::task<std::shared_ptr<std::string>> deleteAccountsRefreshTokens(std::shared_ptr<std::string> uuid) const;

  // Vaults and access grants.
  pplx::task<std::vector<std::shared_ptr<Inline_response_200_12>>> getVaults() const;
  // Returns less than a full vault; see getVaultByUuid for the rest.
  pplx::task<std::shared_ptr<Inline_response_200_13>> newVault(
      boost::optional<std::shared_ptr<Inline_object_4>> inlineObject4) const;
  pplx::task<std::shared_ptr<Inline_response_200_12>> getVaultByUuid(std::shared_ptr<std::string> uuid) const;
  pplx::task<std::shared_ptr<Inline_response_200_14>> updateVault(
      std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_5>> inlineObject5) const;
  pplx::task<void> deleteVaultByUuid(std::shared_ptr<std::string> uuid) const;
  pplx::task<std::vector<std::shared_ptr<Inline_response_200_15>>> getVaultAccessGrants(
      std::shared_ptr<std::string> uuid) const;
  pplx::task<std::shared_ptr<Inline_response_200_16>> addVaultAccessGrant(
      std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_6>> inlineObject6) const;
  // The two ids have the same type, so the compiler cannot catch a mix-up: the vault's id comes
  // first, the grant's second.
  pplx::task<std::shared_ptr<Inline_response_200_16>> updateVaultAccessGrant(
      std::shared_ptr<std::string> uuid, std::shared_ptr<std::string> vaultAccessUuid,
      boost::optional<std::shared_ptr<Inline_object_7>> inlineObject7) const;
  // Takes its ids in the same order as updateVaultAccessGrant.
  pplx::task<void> deleteVaultAccessGrant(std::shared_ptr<std::string> uuid,
                                          std::shared_ptr<std::string> vaultAccessUuid) const;

  // Account and application tours.
  pplx::task<std::shared_ptr<Inline_response_200_5>> getAccountsMe() const;
  pplx::task<std::shared_ptr<Inline_response_200_6>> getAccountsMeStorageUser() const;
  // The filter goes into the query and the body into the request content, so each can be given
  // without the other.
  pplx::task<std::vector<std::shared_ptr<Inline_response_200_9>>> getMyApplicationTourStatuses(
      boost::optional<std::string> filterByTourIdentifier, boost::optional<std::shared_ptr<Object>> body) const;
  pplx::task<std::shared_ptr<Inline_response_200_10>> addMyApplicationTourStatus(
      boost::optional<std::shared_ptr<Inline_object_2>> inlineObject2) const;
  pplx::task<std::shared_ptr<Inline_response_200_11>> updateMyApplicationTourStatus(
      std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_3>> inlineObject3) const;
  pplx::task<void> deleteMyApplicationTourStatus(std::shared_ptr<std::string> uuid) const;

 protected:
  // Shared with whoever else holds the client. Pointing to const, it limits the operations and any
  // subclass to the client's const members.
  std::shared_ptr<const ApiClient> m_ApiClient;
};
}  // namespace kuzo::accounts
