/*
 * Turns each accounts operation into an OperationRequest and hands it to a helper chosen by the
 * result: callForModel for one object, callForList for a vector, callForEmptyPointer for a string
 * pointer and callForNothing for a void task. Ids that belong in the path go through
 * requireParameter first, then pathValue pairs them with their placeholder. Bodies pass through
 * optionalBody whether or not the caller gave one, while optional query values are added only when
 * set. The operations share just the const client pointer and keep nothing between calls, so this
 * class imposes no order on them.
 */
#include "api/accounts/DefaultApi.hpp"

#include "api/accounts/operation.hpp"

namespace kuzo::accounts {
namespace {
// Pairs a placeholder name with the text that replaces it. The name has to match the word between
// braces in the request's path, so "uuid" belongs to {uuid}. The value is a pointer, which is why
// the callers run requireParameter on it before they build the request.
std::pair<std::string, std::string> pathValue(const std::string& name, const std::shared_ptr<std::string>& value) {
  return {name, ApiClient::parameterToString(value)};
}
}  // namespace

// The pointer is moved into the member, so this object shares ownership and keeps the client alive
// for as long as it exists itself.
DefaultApi::DefaultApi(std::shared_ptr<const ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}
// Defaulted here and not in the header, so the destructor's code is generated in this source file.
DefaultApi::~DefaultApi() = default;

// Takes no input, so the request is only a name, a method and a fixed path.
pplx::task<std::shared_ptr<Inline_response_200_1>> DefaultApi::getAuthSigninMethods() const {
  return callForModel<Inline_response_200_1>(
      m_ApiClient, {.name = "getAuthSigninMethods", .method = "GET", .path = "/v1/auth/signin-methods"});
}

// The result is a plain string pointer and not a model class, hence callForEmptyPointer in place
// of callForModel.
pplx::task<std::shared_ptr<std::string>> DefaultApi::getAccountsAuthGithubStart() const {
  return callForEmptyPointer(
      m_ApiClient, {.name = "getAccountsAuthGithubStart", .method = "GET", .path = "/v1/auth/github/start"});
}

// The code travels as a query value. It is a plain string with no null state, so there is no
// requireParameter call, and an empty code still produces a query entry.
pplx::task<std::shared_ptr<Inline_response_200>> DefaultApi::getAccountsAuthGithubValidate(std::string code) const {
  return callForModel<Inline_response_200>(m_ApiClient, {.name = "getAccountsAuthGithubValidate",
                                                         .method = "GET",
                                                         .path = "/v1/auth/github/validate",
                                                         .query = {{"code", ApiClient::parameterToString(code)}}});
}

// Both tokens are sent as request headers, which keeps them out of the URL. They are plain
// strings, so both headers are put in the request even when a value is empty.
pplx::task<std::shared_ptr<Inline_response_200_2>> DefaultApi::getRefresh(std::string refresh,
                                                                          std::string accesstoken) const {
  return callForModel<Inline_response_200_2>(
      m_ApiClient, {.name = "getRefresh",
                    .method = "GET",
                    .path = "/v1/auth/refresh",
                    .headers = {{"refresh", ApiClient::parameterToString(refresh)},
                                {"accesstoken", ApiClient::parameterToString(accesstoken)}}});
}

// The body can be absent in two ways, as an unset optional or as a set optional holding a null
// pointer. Neither is told apart here; optionalBody receives the argument as it came.
pplx::task<std::shared_ptr<Inline_response_200_3>> DefaultApi::postTokenExchangePoint(
    boost::optional<std::shared_ptr<Inline_object>> inlineObject) const {
  return callForModel<Inline_response_200_3>(m_ApiClient, {.name = "postTokenExchangePoint",
                                                           .method = "POST",
                                                           .path = "/v1/auth/token-exchange-point",
                                                           .body = optionalBody(inlineObject)});
}

pplx::task<std::shared_ptr<Inline_response_200_4>> DefaultApi::getTokenExchangePoint(
    std::shared_ptr<std::string> uuid) const {
  // This has to come before the request is built, because pathValue passes the pointer on while
  // the braces below are evaluated. The two strings are written by hand and must be kept equal to
  // the parameter's name and to .name.
  requireParameter(uuid, "uuid", "getTokenExchangePoint");
  // With uuid "ab12" the path becomes /v1/auth/token-exchange-point/ab12, provided the conversion
  // to text leaves the id unchanged.
  return callForModel<Inline_response_200_4>(m_ApiClient, {.name = "getTokenExchangePoint",
                                                           .method = "GET",
                                                           .path = "/v1/auth/token-exchange-point/{uuid}",
                                                           .pathValues = {pathValue("uuid", uuid)}});
}

// Only the uuid is mandatory. The body type has an empty field list, so what identifies the
// exchange point is the path alone.
pplx::task<std::shared_ptr<std::string>> DefaultApi::postTokenExchangePointAuthorize(
    std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_1>> inlineObject1) const {
  requireParameter(uuid, "uuid", "postTokenExchangePointAuthorize");
  return callForEmptyPointer(m_ApiClient, {.name = "postTokenExchangePointAuthorize",
                                           .method = "POST",
                                           .path = "/v1/auth/token-exchange-point/{uuid}/authorize",
                                           .pathValues = {pathValue("uuid", uuid)},
                                           .body = optionalBody(inlineObject1)});
}

// Each element is a separately shared model, so a caller can keep one entry after dropping the
// vector.
pplx::task<std::vector<std::shared_ptr<Inline_response_200_7>>> DefaultApi::getAccountsRefreshTokens() const {
  return callForList<Inline_response_200_7>(
      m_ApiClient, {.name = "getAccountsRefreshTokens", .method = "GET", .path = "/v1/me/refresh-tokens"});
}

pplx::task<std::shared_ptr<Inline_response_200_8>> DefaultApi::getAccountsRefreshTokensNew(
    boost::optional<std::string> label, boost::optional<int> validityInDays) const {
  // The request is a named variable here, and not a braced argument, because the two query entries
  // depend on what the caller set. It is a GET although the path ends in /new.
  OperationRequest request{.name = "getAccountsRefreshTokensNew", .method = "GET", .path = "/v1/me/refresh-tokens/new"};
  // The test asks whether the optional holds a value, not what the value is, so a label that is
  // set but empty is still sent.
  if (label) request.query["label"] = ApiClient::parameterToString(*label);
  // For the same reason a validity of 0 is sent as a value and is not treated as unset. With label
  // unset and validityInDays 30, the query holds just the validityInDays entry.
  if (validityInDays) request.query["validityInDays"] = ApiClient::parameterToString(*validityInDays);
  // The request is moved out here, so it must not be read or changed after this line.
  return callForModel<Inline_response_200_8>(m_ApiClient, std::move(request));
}

// Yields a string pointer through callForEmptyPointer, unlike the other delete operations of this
// class, which return a void task.
pplx::task<std::shared_ptr<std::string>> DefaultApi::deleteAccountsRefreshTokens(
    std::shared_ptr<std::string> uuid) const {
  requireParameter(uuid, "uuid", "deleteAccountsRefreshTokens");
  return callForEmptyPointer(m_ApiClient, {.name = "deleteAccountsRefreshTokens",
                                           .method = "DELETE",
                                           .path = "/v1/me/refresh-tokens/{uuid}",
                                           .pathValues = {pathValue("uuid", uuid)}});
}

// The elements have the same type as the result of getVaultByUuid, so code that handles one vault
// can handle entries of either origin.
pplx::task<std::vector<std::shared_ptr<Inline_response_200_12>>> DefaultApi::getVaults() const {
  return callForList<Inline_response_200_12>(m_ApiClient,
                                             {.name = "getVaults", .method = "GET", .path = "/v1/vaults"});
}

// The answer carries the vault's id, its ETag and the access key id, but not the name, type or
// data. A caller that needs those has to fetch the vault with getVaultByUuid.
pplx::task<std::shared_ptr<Inline_response_200_13>> DefaultApi::newVault(
    boost::optional<std::shared_ptr<Inline_object_4>> inlineObject4) const {
  return callForModel<Inline_response_200_13>(
      m_ApiClient, {.name = "newVault", .method = "POST", .path = "/v1/vaults", .body = optionalBody(inlineObject4)});
}

// Shares its path template with updateVault and deleteVaultByUuid; only the HTTP method tells the
// three requests apart, so .method must not be copied over unchanged.
pplx::task<std::shared_ptr<Inline_response_200_12>> DefaultApi::getVaultByUuid(
    std::shared_ptr<std::string> uuid) const {
  requireParameter(uuid, "uuid", "getVaultByUuid");
  return callForModel<Inline_response_200_12>(m_ApiClient, {.name = "getVaultByUuid",
                                                            .method = "GET",
                                                            .path = "/v1/vaults/{uuid}",
                                                            .pathValues = {pathValue("uuid", uuid)}});
}

// The uuid is checked before the body is converted, so a missing id is reported without any work
// on the body. The answer holds only the vault's id and ETag, so other fields of a cached vault
// are not refreshed by it.
pplx::task<std::shared_ptr<Inline_response_200_14>> DefaultApi::updateVault(
    std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_5>> inlineObject5) const {
  requireParameter(uuid, "uuid", "updateVault");
  return callForModel<Inline_response_200_14>(m_ApiClient, {.name = "updateVault",
                                                            .method = "PUT",
                                                            .path = "/v1/vaults/{uuid}",
                                                            .pathValues = {pathValue("uuid", uuid)},
                                                            .body = optionalBody(inlineObject5)});
}

// The task has no value; a caller learns from it only that the operation finished or failed.
pplx::task<void> DefaultApi::deleteVaultByUuid(std::shared_ptr<std::string> uuid) const {
  requireParameter(uuid, "uuid", "deleteVaultByUuid");
  return callForNothing(m_ApiClient, {.name = "deleteVaultByUuid",
                                      .method = "DELETE",
                                      .path = "/v1/vaults/{uuid}",
                                      .pathValues = {pathValue("uuid", uuid)}});
}

// The uuid names the vault, not a grant. The ids of the individual grants are in the vaultAccessId
// field of the returned entries.
pplx::task<std::vector<std::shared_ptr<Inline_response_200_15>>> DefaultApi::getVaultAccessGrants(
    std::shared_ptr<std::string> uuid) const {
  requireParameter(uuid, "uuid", "getVaultAccessGrants");
  return callForList<Inline_response_200_15>(m_ApiClient, {.name = "getVaultAccessGrants",
                                                           .method = "GET",
                                                           .path = "/v1/vaults/{uuid}/access-grants",
                                                           .pathValues = {pathValue("uuid", uuid)}});
}

// Posts to the same path that getVaultAccessGrants reads. The answer has vaultAccessId as its only
// field, so the user and the granted access have to be read from the list.
pplx::task<std::shared_ptr<Inline_response_200_16>> DefaultApi::addVaultAccessGrant(
    std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_6>> inlineObject6) const {
  requireParameter(uuid, "uuid", "addVaultAccessGrant");
  return callForModel<Inline_response_200_16>(m_ApiClient, {.name = "addVaultAccessGrant",
                                                            .method = "POST",
                                                            .path = "/v1/vaults/{uuid}/access-grants",
                                                            .pathValues = {pathValue("uuid", uuid)},
                                                            .body = optionalBody(inlineObject6)});
}

pplx::task<std::shared_ptr<Inline_response_200_16>> DefaultApi::updateVaultAccessGrant(
    std::shared_ptr<std::string> uuid, std::shared_ptr<std::string> vaultAccessUuid,
    boost::optional<std::shared_ptr<Inline_object_7>> inlineObject7) const {
  // Both ids are checked one after the other, the vault first, so when both are missing the
  // refusal names uuid.
  requireParameter(uuid, "uuid", "updateVaultAccessGrant");
  requireParameter(vaultAccessUuid, "vaultAccessUuid", "updateVaultAccessGrant");
  // Each pair is tied to its placeholder by name, and both placeholders need a pair. With uuid
  // "v1" and vaultAccessUuid "g7" the path becomes /v1/vaults/v1/access-grants/g7.
  return callForModel<Inline_response_200_16>(
      m_ApiClient, {.name = "updateVaultAccessGrant",
                    .method = "PUT",
                    .path = "/v1/vaults/{uuid}/access-grants/{vaultAccessUuid}",
                    .pathValues = {pathValue("uuid", uuid), pathValue("vaultAccessUuid", vaultAccessUuid)},
                    .body = optionalBody(inlineObject7)});
}

// Removes one grant and leaves the vault's own path untouched, so dropping the second path segment
// pair by mistake would address deleteVaultByUuid's resource instead.
pplx::task<void> DefaultApi::deleteVaultAccessGrant(std::shared_ptr<std::string> uuid,
                                                    std::shared_ptr<std::string> vaultAccessUuid) const {
  requireParameter(uuid, "uuid", "deleteVaultAccessGrant");
  requireParameter(vaultAccessUuid, "vaultAccessUuid", "deleteVaultAccessGrant");
  return callForNothing(
      m_ApiClient, {.name = "deleteVaultAccessGrant",
                    .method = "DELETE",
                    .path = "/v1/vaults/{uuid}/access-grants/{vaultAccessUuid}",
                    .pathValues = {pathValue("uuid", uuid), pathValue("vaultAccessUuid", vaultAccessUuid)}});
}

// No parameter says whose account is meant; the path's "me" stands for the caller.
pplx::task<std::shared_ptr<Inline_response_200_5>> DefaultApi::getAccountsMe() const {
  return callForModel<Inline_response_200_5>(m_ApiClient,
                                             {.name = "getAccountsMe", .method = "GET", .path = "/v1/me"});
}

// Like getAccountsMe it is addressed through "me", but the answer is a different model class.
pplx::task<std::shared_ptr<Inline_response_200_6>> DefaultApi::getAccountsMeStorageUser() const {
  return callForModel<Inline_response_200_6>(
      m_ApiClient, {.name = "getAccountsMeStorageUser", .method = "GET", .path = "/v1/me/storage-user"});
}

// The filter and the body are independent: an unset filter leaves the query empty, while .body is
// filled in on every call.
pplx::task<std::vector<std::shared_ptr<Inline_response_200_9>>> DefaultApi::getMyApplicationTourStatuses(
    boost::optional<std::string> filterByTourIdentifier, boost::optional<std::shared_ptr<Object>> body) const {
  // A GET that carries a JSON body, "null" when none is given.
  OperationRequest request{.name = "getMyApplicationTourStatuses",
                           .method = "GET",
                           .path = "/v1/me/application-tour-statuses",
                           .body = optionalBody(body)};
  // Tests for presence only, so a filter that is set to an empty string is still added to the
  // query.
  if (filterByTourIdentifier) {
    request.query["filterByTourIdentifier"] = ApiClient::parameterToString(*filterByTourIdentifier);
  }
  // Last use of the local request, which is why it can be moved into the helper.
  return callForList<Inline_response_200_9>(m_ApiClient, std::move(request));
}

// The answer class is built from the same field list as the entries of
// getMyApplicationTourStatuses, yet it is a distinct C++ type, so the two pointers are not
// interchangeable.
pplx::task<std::shared_ptr<Inline_response_200_10>> DefaultApi::addMyApplicationTourStatus(
    boost::optional<std::shared_ptr<Inline_object_2>> inlineObject2) const {
  return callForModel<Inline_response_200_10>(m_ApiClient, {.name = "addMyApplicationTourStatus",
                                                            .method = "POST",
                                                            .path = "/v1/me/application-tour-statuses",
                                                            .body = optionalBody(inlineObject2)});
}

// Here the uuid names the tour status and not the tour; the list is filtered by a tour identifier
// instead.
pplx::task<std::shared_ptr<Inline_response_200_11>> DefaultApi::updateMyApplicationTourStatus(
    std::shared_ptr<std::string> uuid, boost::optional<std::shared_ptr<Inline_object_3>> inlineObject3) const {
  requireParameter(uuid, "uuid", "updateMyApplicationTourStatus");
  return callForModel<Inline_response_200_11>(m_ApiClient, {.name = "updateMyApplicationTourStatus",
                                                            .method = "PUT",
                                                            .path = "/v1/me/application-tour-statuses/{uuid}",
                                                            .pathValues = {pathValue("uuid", uuid)},
                                                            .body = optionalBody(inlineObject3)});
}

// Checks the id first, since the request cannot be addressed without it, and then returns a task
// that carries no value.
pplx::task<void> DefaultApi::deleteMyApplicationTourStatus(std::shared_ptr<std::string> uuid) const {
  requireParameter(uuid, "uuid", "deleteMyApplicationTourStatus");
  return callForNothing(m_ApiClient, {.name = "deleteMyApplicationTourStatus",
                                      .method = "DELETE",
                                      .path = "/v1/me/application-tour-statuses/{uuid}",
                                      .pathValues = {pathValue("uuid", uuid)}});
}
}  // namespace kuzo::accounts
