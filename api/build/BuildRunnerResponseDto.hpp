#pragma once
#include "api/build/ModelBase.hpp"
#include "api/shared/model_template.hpp"

#define KUZO_BUILD_BuildRunnerResponseDto_FIELDS(F)                        \
  F(text, "address", Address, address, Address)                            \
  F(int64, "port", Port, port, Port)                                       \
  F(text, "storage_server", StorageServer, storageServer, Storage_server)  \
  F(text, "machine_id", MachineId, machineId, Machine_id)

namespace kuzo::build {
// The build node handed out: its ssh destination, storage server and machine id.
KUZO_MODEL_CLASS(BuildRunnerResponseDto, KUZO_BUILD_BuildRunnerResponseDto_FIELDS)
}  // namespace kuzo::build
