#pragma once
// The command table: every command the page can call, one row each.

#include <vector>

#include "main/ipc/command_spec.h"

namespace qx {

const std::vector<ipc::CommandSpec>& command_table();

}  // namespace qx
