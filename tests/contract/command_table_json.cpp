// command-table-json: prints the command table's declarations as one JSON
// array, [{"name","runs","reply","params":[{"key","type"}]}], in table order.
// The page's contract check compares its command map with this output; a
// parameter without a type is a shared state, not an argument.

#include <iostream>
#include <nlohmann/json.hpp>

#include "main/commands/command_table.h"

int main() try {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& spec : qx::command_table()) {
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const auto& p : spec.params)
      params.push_back({{"key", std::string(p.key)}, {"type", std::string(p.type)}});
    rows.push_back({{"name", std::string(spec.name)},
                    {"runs", spec.runs == qx::ipc::Runs::Main ? "main" : "task"},
                    {"reply", spec.reply == qx::ipc::Reply::Null ? "null" : "value"},
                    {"params", params}});
  }
  std::cout << rows.dump(1) << "\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "command-table-json: " << e.what() << "\n";
  return 1;
}
