/*
 * Carries five text values between typed accessors and JSON or multipart form, sending just those
 * that were set.
 */
#pragma once
#include "api/build/ModelBase.hpp"
#include "api/shared/model_template.hpp"

// Names follow two styles: "job_size" gives getJobSize, setJobSize and jobSizeIsSet, but
// unsetJob_size. The JSON key keeps its underscores as well.
#define KUZO_BUILD_BuildRunnerRequestDto_FIELDS(F)                                               \
  F(text, "ssh_public_key", SshPublicKey, sshPublicKey, Ssh_public_key)                          \
  F(text, "environment_name", EnvironmentName, environmentName, Environment_name)                \
  F(text, "environment_zip_hash", EnvironmentZipHash, environmentZipHash, Environment_zip_hash)  \
  F(text, "job_size", JobSize, jobSize, Job_size)                                                \
  F(text, "environment_zip", EnvironmentZip, environmentZip, Environment_zip)

namespace kuzo::build {
// The request for a build node.
KUZO_MODEL_CLASS(BuildRunnerRequestDto, KUZO_BUILD_BuildRunnerRequestDto_FIELDS)
}  // namespace kuzo::build
